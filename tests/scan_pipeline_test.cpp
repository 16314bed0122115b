#include "fixture_files.h"
#include "scan_pipeline.h"

#include <gtest/gtest.h>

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
                         Theme::hotPanel};

ScanReport scanOf(const ToolOutputs& outputs) {
    FakeRunner fake(outputs);
    return runScan(
        fake.runner(), [] { return scanTime; }, "en_US");
}

std::string trimmedFixture(const std::string& machine, const std::string& file) {
    std::string text = testing::readFixture(machine, file);
    text.erase(0, text.find_first_not_of('\n'));
    text.erase(text.find_last_not_of('\n') + 1);
    return text;
}

TEST(RunScan, RunsTheFiveCommandsInOrder) {
    FakeRunner fake;
    runScan(
        fake.runner(), [] { return scanTime; }, "en_US");
    EXPECT_EQ(fake.calls(), (std::vector<std::string>{
                                "/usr/sbin/networksetup -listallhardwareports",
                                "/usr/sbin/networksetup -getairportpower en0",
                                "/sbin/route -n get default",
                                "/usr/sbin/scutil --dns",
                                "/sbin/ifconfig ",
                            }));
}

TEST(RunScan, StampsTheScanInTheLocalesMediumTimeStyle) {
    EXPECT_EQ(scanOf({}).stamp, "Scan: 3:04:05\u202FPM");
    EXPECT_EQ(stampText(scanTime, "de_DE"), "Scan: 15:04:05");
}

TEST(RunScan, ReportsAMacBookOnWifi) {
    const std::string machine = "macbook-wifi-apple-silicon";
    const ScanReport report = scanOf(ToolOutputs::fromFixtures(machine));
    const std::vector<Card> expected = {
        {"Mac network state", "2 active interfaces",
         "Default route: en0\nWi-Fi power: Wi-Fi Power (en0): On", Theme::hotPanel},
        {"Wi-Fi adapter", "on", wifiDetail, Theme::panel},
        {"VPN / tunnel", "no active tunnel detected", tunnelDetail, Theme::panel},
        {"Ethernet / tether candidates", "none active", ethernetDetail, Theme::panel},
        {"DNS resolvers", "8 resolver entries",
         "nameserver[0] : 2001:1998:f00:2::1\n"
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
         "  flags    : Scoped, Request A records, Request AAAA records",
         Theme::panel},
        {"Hardware ports", "detected by networksetup",
         trimmedFixture(machine, "hardware-ports.txt"), Theme::panel},
        buildPathCard,
    };
    EXPECT_EQ(report.cards, expected);
}

TEST(RunScan, ReportsADesktopWhoseEn0IsEthernet) {
    const std::string machine = "desktop-ethernet-en0";
    const ScanReport report = scanOf(ToolOutputs::fromFixtures(machine));
    const std::vector<Card> expected = {
        {"Mac network state", "1 active interfaces",
         "Default route: en0\nWi-Fi power: en0 is not a Wi-Fi interface.\n"
         "** Error: Error obtaining wireless information.",
         Theme::hotPanel},
        {"Wi-Fi adapter", "check needed", wifiDetail, Theme::panel},
        {"VPN / tunnel", "no active tunnel detected", tunnelDetail, Theme::panel},
        {"Ethernet / tether candidates", "none active", ethernetDetail, Theme::panel},
        {"DNS resolvers", "2 resolver entries",
         "nameserver[0] : 20.249.183.121\n  nameserver[1] : 168.126.63.1\n"
         "  if_index : 12 (en0)\n  flags    : Request A records",
         Theme::panel},
        {"Hardware ports", "detected by networksetup",
         trimmedFixture(machine, "hardware-ports.txt"), Theme::panel},
        buildPathCard,
    };
    EXPECT_EQ(report.cards, expected);
}

TEST(RunScan, ReportsAWireGuardTunnelAndAUsbEthernetAdapter) {
    const std::string machine = "vpn-wireguard-utun";
    const ScanReport report = scanOf(ToolOutputs::fromFixtures(machine));
    ASSERT_EQ(report.cards.size(), 7u);
    EXPECT_EQ(report.cards[0],
              (Card{"Mac network state", "4 active interfaces",
                    "Default route: utun3\nWi-Fi power: Wi-Fi Power (en0): On", Theme::hotPanel}));
    EXPECT_EQ(report.cards[1], (Card{"Wi-Fi adapter", "on", wifiDetail, Theme::panel}));
    EXPECT_EQ(report.cards[2], (Card{"VPN / tunnel", "utun3", tunnelDetail, Theme::hotPanel}));
    EXPECT_EQ(report.cards[3],
              (Card{"Ethernet / tether candidates", "en5", ethernetDetail, Theme::panel}));
    EXPECT_EQ(report.cards[4].value, "4 resolver entries");
    EXPECT_EQ(report.cards[4].detail.substr(0, 50),
              "nameserver[0] : 10.2.0.1\n  if_index : 17 (utun3)\n ");
    EXPECT_EQ(std::count(report.cards[4].detail.begin(), report.cards[4].detail.end(), '\n'), 17);
    EXPECT_EQ(report.cards[5], (Card{"Hardware ports", "detected by networksetup",
                                     trimmedFixture(machine, "hardware-ports.txt"), Theme::panel}));
    EXPECT_EQ(report.cards[6], buildPathCard);
}

TEST(RunScan, ReportsAMacWhereEveryCommandFails) {
    FakeRunner failing;
    const ScanReport failed = runScan(
        failing.runner(), [] { return scanTime; }, "en_US");
    const std::vector<Card> expected = {
        {"Mac network state", "0 active interfaces",
         "Default route: unknown\n"
         "Wi-Fi power: Command failed: /usr/sbin/networksetup -getairportpower en0",
         Theme::hotPanel},
        {"Wi-Fi adapter", "check needed", wifiDetail, Theme::panel},
        {"VPN / tunnel", "no active tunnel detected", tunnelDetail, Theme::panel},
        {"Ethernet / tether candidates", "none active", ethernetDetail, Theme::panel},
        {"DNS resolvers", "0 resolver entries", "No DNS output returned.", Theme::panel},
        {"Hardware ports", "detected by networksetup",
         "Command failed: /usr/sbin/networksetup -listallhardwareports", Theme::panel},
        buildPathCard,
    };
    EXPECT_EQ(failed.cards, expected);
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
        ThemeColor tunnelFill;
    };
    const Case cases[] = {
        {{"en0", "utun3", "wg0", "utun10"},
         "4 active interfaces",
         "utun10, utun3, wg0",
         "none active",
         Theme::hotPanel},
        {{"en0", "en5", "en7", "bridge0"},
         "4 active interfaces",
         "no active tunnel detected",
         "en5, en7",
         Theme::panel},
        {{"ppp0", "wg1", "Utun0", "En1", "en"},
         "5 active interfaces",
         "ppp0, wg1",
         "en",
         Theme::hotPanel},
        {{"en0"}, "1 active interfaces", "no active tunnel detected", "none active", Theme::panel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tunnels);
        ToolOutputs outputs;
        outputs.interfaces = activeBlocks(c.active);
        const ScanReport report = scanOf(outputs);
        EXPECT_EQ(report.cards[0].value, c.count);
        EXPECT_EQ(report.cards[2].value, c.tunnels);
        EXPECT_EQ(report.cards[2].color, c.tunnelFill);
        EXPECT_EQ(report.cards[3].value, c.candidates);
    }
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
