#include "scanner/macos/macos_collector.h"
#include "scanner/scan_pipeline.h"
#include "tests/support/fixture_files.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include <string>
#include <vector>

namespace corridex {
namespace {

using testing::FakeRunner;
using testing::ToolOutputs;

// 2026-12-22 15:04:05 UTC; the tests run with TZ=UTC.
const std::chrono::system_clock::time_point scanTime{std::chrono::seconds{1797951845}};

const std::string wifiDetail =
    "macOS usually uses one Wi-Fi station connection per Wi-Fi adapter. Dual-Wi-Fi on Mac means "
    "extra adapter or tunnel logic.";
const std::string tunnelDetail = "True Corridex aggregate traffic needs a tunnel endpoint: "
                                 "WireGuard, MPTCP, MASQUE/QUIC, or a company relay.";
const std::string ethernetDetail = "Mac version can use Wi-Fi + Ethernet, USB tether, or hotspot "
                                   "routes as the practical first failover path.";
const Card buildPathCard{"Build path", "scanner -> menu bar -> tunnel",
                         "This Mac app is the endpoint scanner. Next increment adds route quality "
                         "probes and a controlled Corridex tunnel prototype.",
                         Emphasis::highlighted};
constexpr Emphasis hot = Emphasis::highlighted;
constexpr Emphasis plain = Emphasis::ordinary;

ScanReport scanOf(const ToolOutputs& outputs) {
    FakeRunner fake(outputs);
    return runScan(fake.runner(), [] { return scanTime; }, {"en_US", "UTC"});
}

std::string trimmedFixture(const std::string& machine, const std::string& file) {
    std::string text = testing::readFixture(machine, file);
    text.erase(0, text.find_first_not_of('\n'));
    text.erase(text.find_last_not_of('\n') + 1);
    return text;
}

TEST(RunScan, RunsTheFiveCommandsAndRecordsThemInOrder) {
    struct Case {
        const char* what;
        ToolOutputs outputs;
        std::string powerQuery;
    };
    const Case cases[] = {
        {"no Wi-Fi port named", {}, "/usr/sbin/networksetup -getairportpower en0"},
        {"desktop Mac", ToolOutputs::fromFixtures("desktop-ethernet-en0", "en1"),
         "/usr/sbin/networksetup -getairportpower en1"},
        {"older macOS names the port AirPort",
         {.hardwarePorts = "Hardware Port: Ethernet\nDevice: en0\n\nHardware Port: AirPort\n"
                           "Device: en1\n"},
         "/usr/sbin/networksetup -getairportpower en1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRunner fake(c.outputs);
        const ScanReport report = runScan(fake.runner(), [] { return scanTime; }, {"en_US", "UTC"});
        const std::vector<std::string> expected = {
            "/usr/sbin/networksetup -listallhardwareports",
            c.powerQuery,
            "/sbin/route -n get default",
            "/usr/sbin/scutil --dns",
            "/sbin/ifconfig ",
        };
        std::vector<std::string> calls = fake.calls();
        // The power query needs the port listing; the rest may come in any order.
        const auto at = [&](const std::string& line) {
            return std::find(calls.begin(), calls.end(), line) - calls.begin();
        };
        EXPECT_LT(at(expected[0]), at(expected[1]));
        std::sort(calls.begin(), calls.end());
        std::vector<std::string> sorted = expected;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(calls, sorted);
        ASSERT_EQ(report.commands.size(), 5u);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(commandLineText(report.commands[i].path, report.commands[i].arguments),
                      expected[i]);
        }
    }
}

TEST(RunScan, RunsTheIndependentCommandsAtTheSameTime) {
    // The port listing, route, DNS and interface commands each wait until all
    // four have started; one after another, none would get past the first.
    std::mutex mutex;
    std::condition_variable arrived;
    int waiting = 0;
    bool allMet = true;
    FakeRunner recorded(ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    const CommandRunner recordedRun = recorded.runner();
    const CommandRunner meeting = [&](const std::string& path,
                                      const std::vector<std::string>& arguments) {
        if (arguments.empty() || arguments.front() != "-getairportpower") {
            std::unique_lock lock(mutex);
            ++waiting;
            arrived.notify_all();
            if (!arrived.wait_for(lock, std::chrono::seconds(10), [&] { return waiting >= 4; })) {
                allMet = false;
            }
        }
        return recordedRun(path, arguments);
    };
    const ScanReport report = runScan(meeting, [] { return scanTime; }, {"en_US", "UTC"});
    EXPECT_TRUE(allMet);
    EXPECT_EQ(report.cards, scanOf(ToolOutputs::fromFixtures("vpn-wireguard-utun")).cards);
}

TEST(RunScan, KeepsEachCommandsOutcome) {
    FakeRunner missing;
    const CommandRunner onlyRoute = [&](const std::string& path,
                                        const std::vector<std::string>& arguments) {
        return path == "/sbin/route" ? CommandOutput("interface: en0\n")
                                     : missing.runner()(path, arguments);
    };
    const ScanReport report = runScan(onlyRoute, [] { return scanTime; }, {"en_US", "UTC"});
    EXPECT_EQ(report.facts.defaultRouteInterface, "en0");
    EXPECT_EQ(report.commands[2].outcome.ending, CommandOutcome::Ending::ran);
    EXPECT_EQ(report.commands[2].outcome.exitStatus, 0);
    EXPECT_EQ(report.commands[3].outcome.ending, CommandOutcome::Ending::failedToStart);
    EXPECT_EQ(report.commands[3].outcome.reason, "No such file or directory");
}

// The stamp is the time the scan started, read before any command runs,
// though its text is made while they do.
TEST(RunScan, ReadsTheStampsTimeBeforeTheFirstCommand) {
    FakeRunner fake(ToolOutputs{});
    std::size_t callsWhenRead = 99;
    const ScanReport report = runScan(fake.runner(),
                                      [&] {
                                          callsWhenRead = fake.calls().size();
                                          return scanTime;
                                      },
                                      {"en_US", "UTC"});
    EXPECT_EQ(callsWhenRead, 0u);
    EXPECT_EQ(report.stamp, "Scan: 3:04:05\u202FPM");
}

TEST(RunScan, StampsTheScanInTheLocalesMediumTimeStyle) {
    EXPECT_EQ(scanOf({}).stamp, "Scan: 3:04:05\u202FPM");
    struct Case {
        StampFormat format;
        std::string stamp;
    };
    const Case cases[] = {
        {{"de_DE", "UTC"}, "Scan: 15:04:05"},
        {{"en_US", "America/New_York"}, "Scan: 10:04:05\u202FAM"},
        {{"ja_JP", "Asia/Tokyo"}, "Scan: 0:04:05"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(stampText(scanTime, c.format), c.stamp);
    }
}

// Each recorded Mac: what the scan finds, and the seven cards it shows.
TEST(RunScan, ReadsEachRecordedMac) {
    const std::string macbookDns = "nameserver[0] : 2001:1998:f00:2::1\n"
                                   "  nameserver[1] : 2001:1998:f00:1::1\n"
                                   "  nameserver[2] : 2603:8080:2200:21cf:3a94:edff:fe56:6f8d\n"
                                   "  nameserver[3] : 192.168.1.1\n"
                                   "  if_index : 16 (en0)\n"
                                   "  flags    : Request A records, Request AAAA records\n"
                                   "  flags    : Request A records, Request AAAA records\n"
                                   "  flags    : Request A records, Request AAAA records\n"
                                   "  flags    : Request A records, Request AAAA records\n"
                                   "  flags    : Request A records, Request AAAA records\n"
                                   "  flags    : Request A records, Request AAAA records\n"
                                   "  flags    : Request A records, Request AAAA records\n"
                                   "  nameserver[0] : 2001:1998:f00:2::1\n"
                                   "  nameserver[1] : 2001:1998:f00:1::1\n"
                                   "  nameserver[2] : 2603:8080:2200:21cf:3a94:edff:fe56:6f8d\n"
                                   "  nameserver[3] : 192.168.1.1\n"
                                   "  if_index : 16 (en0)\n"
                                   "  flags    : Scoped, Request A records, Request AAAA records";
    struct Case {
        std::string machine;
        std::string wifiDevice;
        NetworkFacts facts; // dnsDetail and the port listing filled in below when empty
        std::vector<Card> cards;
    };
    const std::vector<HardwarePort> macbookPorts = {{"Ethernet Adapter (en4)", "en4"},
                                                    {"Ethernet Adapter (en5)", "en5"},
                                                    {"Ethernet Adapter (en6)", "en6"},
                                                    {"Thunderbolt Bridge", "bridge0"},
                                                    {"Wi-Fi", "en0"},
                                                    {"Thunderbolt 1", "en1"},
                                                    {"Thunderbolt 2", "en2"},
                                                    {"Thunderbolt 3", "en3"}};
    std::vector<Case> cases = {
        {"macbook-wifi-apple-silicon",
         "en0",
         {.activeInterfaces = {"awdl0", "en0"},
          .defaultRouteInterface = "en0",
          .wifi = {"en0", WifiPower::on},
          .tunnels = {},
          .ethernetCandidates = {},
          .resolverCount = 8,
          .dnsDetail = macbookDns,
          .networksetup = {.wifiPower = "Wi-Fi Power (en0): On"}},
         {{"Mac network state", "2 active interfaces",
           "Default route: en0\nWi-Fi power: Wi-Fi Power (en0): On", hot},
          {"Wi-Fi adapter", "on", wifiDetail, plain},
          {"VPN / tunnel", "no active tunnel detected", tunnelDetail, plain},
          {"Ethernet / tether candidates", "none active", ethernetDetail, plain},
          {"DNS resolvers", "8 resolver entries", macbookDns, plain},
          {"Hardware ports", "detected by networksetup", "", plain},
          buildPathCard}},
        {"desktop-ethernet-en0",
         "en1",
         {.activeInterfaces = {"en0"},
          .defaultRouteInterface = "en0",
          .wifi = {"en1", WifiPower::on},
          .tunnels = {},
          .ethernetCandidates = {"en0"},
          .resolverCount = 2,
          .hardwarePorts = {{"Bluetooth DUN", "Bluetooth-Modem"},
                            {"Ethernet", "en0"},
                            {"FireWire", "fw0"},
                            {"Wi-Fi", "en1"},
                            {"Bluetooth PAN", "en2"}},
          .networksetup = {.wifiPower = "Wi-Fi Power (en1): On"}},
         {{"Mac network state", "1 active interfaces",
           "Default route: en0\nWi-Fi power: Wi-Fi Power (en1): On", hot},
          {"Wi-Fi adapter", "on", wifiDetail, plain},
          {"VPN / tunnel", "no active tunnel detected", tunnelDetail, plain},
          {"Ethernet / tether candidates", "en0", ethernetDetail, plain},
          {"DNS resolvers", "2 resolver entries",
           "nameserver[0] : 20.249.183.121\n  nameserver[1] : 168.126.63.1\n"
           "  if_index : 12 (en0)\n  flags    : Request A records",
           plain},
          {"Hardware ports", "detected by networksetup", "", plain},
          buildPathCard}},
        {"vpn-wireguard-utun",
         "en0",
         {.activeInterfaces = {"awdl0", "en0", "en5", "utun3"},
          .defaultRouteInterface = "utun3",
          .wifi = {"en0", WifiPower::on},
          .tunnels = {"utun3"},
          .ethernetCandidates = {"en5"},
          .resolverCount = 4,
          .networksetup = {.wifiPower = "Wi-Fi Power (en0): On"}},
         {{"Mac network state", "4 active interfaces",
           "Default route: utun3\nWi-Fi power: Wi-Fi Power (en0): On", hot},
          {"Wi-Fi adapter", "on", wifiDetail, plain},
          {"VPN / tunnel", "utun3", tunnelDetail, hot},
          {"Ethernet / tether candidates", "en5", ethernetDetail, plain},
          {"DNS resolvers", "4 resolver entries", "", plain},
          {"Hardware ports", "detected by networksetup", "", plain},
          buildPathCard}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.machine);
        const ScanReport report = scanOf(ToolOutputs::fromFixtures(c.machine, c.wifiDevice));
        const std::string ports = trimmedFixture(c.machine, "hardware-ports.txt");
        c.cards[5].detail = ports;
        c.facts.networksetup.hardwarePorts = ports;
        // Long DNS details are checked by their shape: 18 lines from the first resolver.
        if (c.cards[4].detail.empty()) {
            c.cards[4].detail = report.cards[4].detail;
            EXPECT_TRUE(report.cards[4].detail.starts_with("nameserver[0] : 10.2.0.1\n"));
            EXPECT_EQ(
                std::count(report.cards[4].detail.begin(), report.cards[4].detail.end(), '\n'), 17);
        }
        c.facts.dnsDetail = c.cards[4].detail;
        if (c.facts.hardwarePorts.empty()) {
            c.facts.hardwarePorts = report.facts.hardwarePorts;
            EXPECT_FALSE(c.facts.hardwarePorts.empty());
        }
        EXPECT_EQ(report.facts, c.facts);
        EXPECT_EQ(report.cards, c.cards);
    }
    // The MacBook's full port list, so the reader is checked on one whole listing.
    EXPECT_EQ(scanOf(ToolOutputs::fromFixtures("macbook-wifi-apple-silicon")).facts.hardwarePorts,
              macbookPorts);
}

TEST(RunScan, ReportsAMacWhereEveryCommandFails) {
    FakeRunner failing;
    const ScanReport failed = runScan(failing.runner(), [] { return scanTime; }, {"en_US", "UTC"});
    const std::vector<Card> expected = {
        {"Mac network state", "0 active interfaces",
         "Default route: unknown\n"
         "Wi-Fi power: Command failed: /usr/sbin/networksetup -getairportpower en0",
         hot},
        {"Wi-Fi adapter", "check needed", wifiDetail, plain},
        {"VPN / tunnel", "no active tunnel detected", tunnelDetail, plain},
        {"Ethernet / tether candidates", "none active", ethernetDetail, plain},
        {"DNS resolvers", "0 resolver entries", "No DNS output returned.", plain},
        {"Hardware ports", "detected by networksetup",
         "Command failed: /usr/sbin/networksetup -listallhardwareports", plain},
        buildPathCard,
    };
    EXPECT_EQ(failed.cards, expected);
    EXPECT_EQ(failed.facts.defaultRouteInterface, std::nullopt);
    EXPECT_EQ(failed.facts.wifi.device, std::nullopt);
    EXPECT_EQ(failed.facts.wifi.power, WifiPower::unknown);
    for (const CommandRecord& command : failed.commands) {
        EXPECT_EQ(command.outcome.ending, CommandOutcome::Ending::failedToStart);
    }
}

// An IPv6-only Mac: route -n get default (IPv4's) names nothing, the card
// says so, and the routing table's IPv6 default still lets probes go.
TEST(RunScan, TheMacsKernelRoutesDecideWhetherAnythingCanLeave) {
    ToolOutputs outputs = ToolOutputs::fromFixtures("macbook-wifi-apple-silicon");
    outputs.route = "route: writing to routing socket: not in table\n";
    struct Case {
        const char* what;
        KernelRoutes routes;
        bool leaves;
    };
    const Case cases[] = {
        {"tools alone", nullptr, false},
        {"an IPv6 default route",
         [] {
             return ValueOrReason<std::vector<DefaultRouteRecord>>(
                 std::vector<DefaultRouteRecord>{{AF_INET6, 4, 0}});
         },
         true},
        {"none",
         [] {
             return ValueOrReason<std::vector<DefaultRouteRecord>>(
                 std::vector<DefaultRouteRecord>{});
         },
         false},
        {"the table unreadable",
         [] { return ValueOrReason<std::vector<DefaultRouteRecord>>(Reason{"denied"}); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeRunner fake(outputs);
        const ScanReport report = runScan(*macosCollector(c.routes), fake.runner(),
                                          [] { return scanTime; }, {"en_US", "UTC"});
        EXPECT_EQ(report.facts.defaultRouteInterface, std::nullopt);
        EXPECT_EQ(hasDefaultRoute(report.facts), c.leaves);
        EXPECT_NE(report.cards.front().detail.find("Default route: unknown"), std::string::npos);
    }
}

TEST(RunScan, DerivesTunnelsAndCandidatesFromTheActiveNames) {
    auto activeBlocks = [](const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& name : names) {
            text += name + ": flags=8863<UP,RUNNING> mtu 1500\n\tstatus: active\n";
        }
        return text;
    };
    struct Case {
        std::vector<std::string> active;
        std::string count, tunnels, candidates;
        Emphasis tunnelFill;
    };
    const Case cases[] = {
        {{"en0", "utun3", "wg0", "utun10"},
         "4 active interfaces",
         "utun10, utun3, wg0",
         "none active",
         hot},
        {{"en0", "en5", "en7", "bridge0"},
         "4 active interfaces",
         "no active tunnel detected",
         "en5, en7",
         plain},
        {{"ppp0", "wg1", "Utun0", "En1", "en"}, "5 active interfaces", "ppp0, wg1", "en", hot},
        {{"en0", "ipsec0", "ipsec1"}, "3 active interfaces", "ipsec0, ipsec1", "none active", hot},
        {{"en0"}, "1 active interfaces", "no active tunnel detected", "none active", plain},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tunnels);
        ToolOutputs outputs;
        outputs.interfaces = activeBlocks(c.active);
        const ScanReport report = scanOf(outputs);
        EXPECT_EQ(report.cards[0].value, c.count);
        EXPECT_EQ(report.cards[2].value, c.tunnels);
        EXPECT_EQ(report.cards[2].emphasis, c.tunnelFill);
        EXPECT_EQ(report.cards[3].value, c.candidates);
    }
}

TEST(RunScan, NeverCountsTheWifiDeviceAsAnEthernetCandidate) {
    // An older desktop whose Wi-Fi en1 is the active uplink, beside en0 and a USB adapter.
    ToolOutputs outputs;
    outputs.hardwarePorts =
        "Hardware Port: Ethernet\nDevice: en0\n\nHardware Port: Wi-Fi\nDevice: en1\n";
    outputs.wifiDevice = "en1";
    outputs.wifiPower = "Wi-Fi Power (en1): Off";
    for (const char* name : {"en0", "en1", "en4"}) {
        outputs.interfaces +=
            std::string(name) + ": flags=8863<UP,RUNNING> mtu 1500\n\tstatus: active\n";
    }
    const ScanReport report = scanOf(outputs);
    EXPECT_EQ(report.facts.ethernetCandidates, (std::vector<std::string>{"en0", "en4"}));
    EXPECT_EQ(report.facts.wifi.power, WifiPower::off);
    EXPECT_EQ(report.cards[1].value, "check needed");
    EXPECT_EQ(report.cards[3].value, "en0, en4");
}

TEST(RunScan, ReadsRouteWifiAndDnsEdgeCases) {
    struct Case {
        const char* what;
        ToolOutputs outputs;
        std::string summary;
        std::string adapter;
        std::string resolvers;
    };
    std::string fortyResolvers;
    for (int i = 0; i < 40; ++i) {
        fortyResolvers += "  nameserver[" + std::to_string(i) + "] : 10.0.0.1\n";
    }
    const Case cases[] = {
        {"no interface line",
         {.wifiPower = "  \n", .route = "gateway: 10.0.0.1\n"},
         "Default route: unknown\nWi-Fi power: unknown",
         "check needed",
         "0 resolver entries"},
        {"empty interface line",
         {.wifiPower = "Wi-Fi Power (en0): Off", .route = "  interface:\n"},
         "Default route: \nWi-Fi power: Wi-Fi Power (en0): Off",
         "check needed",
         "0 resolver entries"},
        {"forty resolvers",
         {.wifiPower = "Wi-Fi Power (en0): On", .dns = fortyResolvers},
         "Default route: unknown\nWi-Fi power: Wi-Fi Power (en0): On",
         "on",
         "40 resolver entries"},
        {"marker twice on a line",
         {.wifiPower = "no information", .dns = "nameserver[nameserver["},
         "Default route: unknown\nWi-Fi power: no information",
         "check needed",
         "2 resolver entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScanReport report = scanOf(c.outputs);
        EXPECT_EQ(report.cards[0].detail, c.summary);
        EXPECT_EQ(report.cards[1].value, c.adapter);
        EXPECT_EQ(report.cards[4].value, c.resolvers);
    }
    const ScanReport forty = scanOf({.dns = fortyResolvers});
    EXPECT_EQ(std::count(forty.cards[4].detail.begin(), forty.cards[4].detail.end(), '\n'), 17);
}

} // namespace
} // namespace corridex
