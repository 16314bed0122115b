// The Linux collector on records and trees of the test's own: the classes of
// links from their kind and type, the default route, Wi-Fi from sysfs and
// rfkill, the resolvers from resolv.conf, and the sources it reports.
#include "scanner/linux/linux_collector.h"
#include "scanner/scan_pipeline.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace corridex {
namespace {

namespace fs = std::filesystem;

// <linux/if.h> flags and <linux/if_arp.h> types, as the kernel reports them.
constexpr unsigned up = 0x1, loopback = 0x8, pointToPoint = 0x10, running = 0x40, lowerUp = 0x10000;
constexpr unsigned short ether = 1, none = 65534, loopbackType = 772;
constexpr unsigned char operUp = 6, operDown = 2, operUnknown = 0;
constexpr int inet4 = 2, inet6 = 10;

LinkRecord link(int index, std::string name, unsigned flags, unsigned short type,
                std::string kind = {}, int master = 0) {
    const bool linkAddress = type == ether;
    const unsigned char oper = (flags & lowerUp) != 0 ? operUp : operDown;
    return {index, std::move(name), flags, oper, type, std::move(kind), linkAddress, master};
}

// A temporary root holding sys/, etc/ and run/ for one case.
class Tree {
  public:
    Tree()
        : root_(fs::temp_directory_path() / ("corridex-linux-" + std::to_string(::getpid()) + "-" +
                                             std::to_string(counter_++))) {
        fs::create_directories(root_ / "sys/class/net");
        fs::create_directories(root_ / "etc");
        fs::create_directories(root_ / "run");
    }
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;
    ~Tree() { fs::remove_all(root_); }

    void write(const std::string& path, const std::string& text) const {
        fs::create_directories((root_ / path).parent_path());
        std::ofstream(root_ / path) << text;
    }
    void folder(const std::string& path) const { fs::create_directories(root_ / path); }
    void link(const std::string& path, const std::string& target) const {
        fs::create_directories((root_ / path).parent_path());
        fs::create_directory_symlink(target, root_ / path);
    }
    // A network device in sysfs: an Ethernet, a USB or a wireless one.
    void device(const std::string& name, const std::string& bus = "pci",
                const std::string& phy = {}) const {
        const std::string at = "sys/class/net/" + name;
        folder(at + "/device");
        link(at + "/device/subsystem", "../../../bus/" + bus);
        if (!phy.empty()) {
            folder(at + "/wireless");
            write(at + "/phy80211/name", phy + "\n");
        }
    }
    void rfkill(const std::string& entry, const std::string& phy, bool soft, bool hard) const {
        const std::string at = "sys/class/rfkill/" + entry;
        write(at + "/type", "wlan\n");
        write(at + "/name", phy + "\n");
        write(at + "/soft", soft ? "1\n" : "0\n");
        write(at + "/hard", hard ? "1\n" : "0\n");
    }

    [[nodiscard]] LinuxSources sources(const std::vector<LinkRecord>& links,
                                       const std::vector<AddressRecord>& addresses = {},
                                       const std::vector<DefaultRouteRecord>& routes = {}) const {
        LinuxSources sources;
        sources.sysRoot = (root_ / "sys").string();
        sources.etcRoot = (root_ / "etc").string();
        sources.runRoot = (root_ / "run").string();
        sources.links = [links] { return links; };
        sources.addresses = [addresses] { return addresses; };
        sources.routes = [routes] { return routes; };
        return sources;
    }
    [[nodiscard]] std::string path(const std::string& inside) const {
        return (root_ / inside).string();
    }

  private:
    static inline int counter_ = 0;
    fs::path root_;
};

CollectedFacts collect(const LinuxSources& sources) {
    return linuxCollector(sources)->collect({});
}

TEST(LinuxCollector, ClassifiesLinksByTheirKindAndType) {
    const Tree tree;
    tree.device("wlp2s0", "pci", "phy0");
    std::vector<LinkRecord> links = {
        link(1, "lo", up | loopback | running | lowerUp, loopbackType),
        link(2, "veth-up", up | running | lowerUp, ether, "veth"),
        link(3, "veth-local", up | running | lowerUp, ether, "veth"),
        link(4, "tun-open", up | pointToPoint | running | lowerUp, none, "tun"),
        link(5, "tun-closed", up | pointToPoint, none, "tun"),
        link(6, "br0", up | running | lowerUp, ether, "bridge"),
        link(7, "br-member", up | running | lowerUp, ether, "veth", 6),
        link(8, "eth-down", 0, ether),
        link(9, "v6only", up | running | lowerUp, ether, "veth"),
        link(10, "wg0", up | pointToPoint | running | lowerUp, none, "wireguard"),
        link(11, "tap0", up | running | lowerUp, ether, "tun"),
        link(12, "wlp2s0", up | running | lowerUp, ether),
        link(13, "tun-bare", up | pointToPoint | running | lowerUp, none, "tun"),
        link(14, "dummy0", up | running, ether, "dummy"),
    };
    std::vector<AddressRecord> addresses = {
        {1, inet4, "127.0.0.1", false},   {2, inet4, "192.0.2.2", true},
        {3, inet6, "fe80::3", false},     {4, inet4, "198.51.100.4", true},
        {5, inet4, "198.51.100.5", true}, {6, inet4, "192.0.2.6", true},
        {7, inet4, "192.0.2.7", true},    {8, inet4, "192.0.2.8", true},
        {9, inet6, "2001:db8::9", true},  {10, inet4, "198.51.100.10", true},
        {11, inet4, "192.0.2.11", true},  {12, inet4, "192.0.2.12", true},
    };
    links.back().operState = operUnknown; // a link that cannot tell its carrier
    addresses.push_back({14, inet4, "192.0.2.14", true});
    const NetworkFacts facts = collect(tree.sources(links, addresses)).facts;
    EXPECT_EQ(facts.system, FactSystem::linuxKernel);
    EXPECT_EQ(
        facts.activeInterfaces,
        (std::vector<std::string>{"br-member", "br0", "dummy0", "tap0", "tun-bare", "tun-open",
                                  "v6only", "veth-local", "veth-up", "wg0", "wlp2s0"}));
    // A tun device is a tunnel once it is addressed; a tap is Ethernet.
    EXPECT_EQ(facts.tunnels, (std::vector<std::string>{"tun-open", "wg0"}));
    // Ethernet with a global address, neither a bridge, nor its member, nor
    // Wi-Fi; IPv6 alone counts.
    EXPECT_EQ(facts.ethernetCandidates,
              (std::vector<std::string>{"dummy0", "tap0", "v6only", "veth-up"}));
    EXPECT_EQ(facts.wifi.device, "wlp2s0");
}

TEST(LinuxCollector, TakesTheDefaultRouteIPv4FirstThenTheLowestMetric) {
    const std::vector<LinkRecord> links = {
        link(2, "eth0", up | running | lowerUp, ether),
        link(3, "eth1", up | running | lowerUp, ether),
        link(4, "tun0", up | pointToPoint | running | lowerUp, none, "tun"),
    };
    struct Case {
        const char* name;
        std::vector<DefaultRouteRecord> routes;
        std::optional<std::string> interface;
    };
    const Case cases[] = {
        {"none", {}, std::nullopt},
        {"the lower metric", {{inet4, 2, 600}, {inet4, 3, 100}}, "eth1"},
        {"IPv4 before IPv6", {{inet6, 3, 1}, {inet4, 2, 1024}}, "eth0"},
        {"over a tunnel", {{inet4, 4, 0}, {inet4, 2, 100}}, "tun0"},
        {"IPv6 alone", {{inet6, 3, 1024}}, "eth1"},
        {"a link that is gone", {{inet4, 99, 0}, {inet4, 3, 5}}, "eth1"},
    };
    const Tree tree;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(collect(tree.sources(links, {}, c.routes)).facts.defaultRouteInterface,
                  c.interface);
    }
}

TEST(LinuxCollector, ReadsWifiPowerFromRfkill) {
    struct Case {
        const char* name;
        bool switchThere;
        bool soft;
        bool hard;
        WifiPower power;
        std::string text;
    };
    const Case cases[] = {
        {"on", true, false, false, WifiPower::on, "on (wlan0)"},
        {"soft-blocked", true, true, false, WifiPower::off, "off, soft-blocked (wlan0)"},
        {"hard-blocked", true, false, true, WifiPower::off, "off, hard-blocked (wlan0)"},
        {"no rfkill", false, false, false, WifiPower::unknown, "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tree tree;
        tree.device("wlan0", "pci", "phy0");
        if (c.switchThere) {
            tree.rfkill("rfkill0", "phy0", c.soft, c.hard);
        }
        const NetworkFacts facts = collect(tree.sources({})).facts;
        EXPECT_EQ(facts.wifi.power, c.power);
        const std::vector<Card> cards = presentCards(facts);
        EXPECT_EQ(cards[0].detail, "Default route: unknown\nWi-Fi power: " + c.text);
        EXPECT_EQ(cards[1].value, c.power == WifiPower::on ? "on" : "check needed");
    }
}

TEST(LinuxCollector, TakesTheFirstOfTwoWifiDevicesAndItsOwnSwitch) {
    const Tree tree;
    tree.device("wlan1", "usb", "phy1");
    tree.device("wlan0", "pci", "phy0");
    tree.device("enp3s0");
    tree.device("enx001122", "usb");
    tree.folder("sys/class/net/lo"); // no device: no hardware port
    tree.rfkill("rfkill0", "phy1", true, false);
    tree.rfkill("rfkill1", "phy0", false, false);
    tree.write("sys/class/rfkill/rfkill2/type", "bluetooth\n");
    const NetworkFacts facts = collect(tree.sources({})).facts;
    EXPECT_EQ(facts.wifi.device, "wlan0");
    EXPECT_EQ(facts.wifi.power, WifiPower::on);
    EXPECT_EQ(facts.hardwarePorts, (std::vector<HardwarePort>{{"Ethernet", "enp3s0"},
                                                              {"USB Ethernet", "enx001122"},
                                                              {"Wi-Fi", "wlan0"},
                                                              {"Wi-Fi", "wlan1"}}));
    EXPECT_EQ(presentCards(facts)[5].detail,
              "Ethernet: enp3s0\nUSB Ethernet: enx001122\nWi-Fi: wlan0\nWi-Fi: wlan1");
}

TEST(LinuxCollector, ReadsTheResolvers) {
    struct Case {
        const char* name;
        std::optional<std::string> resolvConf; // none: no file
        std::optional<std::string> resolved;   // systemd-resolved's own file
        std::size_t count;
        std::string detail;
    };
    const Case cases[] = {
        {"comments and options",
         "# generated\n; old\nsearch example.test\nnameserver 192.0.2.53 # primary\n"
         "options edns0\n  nameserver\t198.51.100.53\nnameservers 1.2.3.4\n",
         std::nullopt, 2, "nameserver 192.0.2.53\nnameserver 198.51.100.53"},
        {"IPv6 with a zone", "nameserver fe80::1%eth0\nnameserver 2001:db8::53\n", std::nullopt, 2,
         "nameserver fe80::1%eth0\nnameserver 2001:db8::53"},
        {"the stub, with resolved's file", "nameserver 127.0.0.53\noptions edns0 trust-ad\n",
         "nameserver 192.0.2.1\nnameserver 192.0.2.2\n", 2,
         "nameserver 192.0.2.1\nnameserver 192.0.2.2"},
        {"the stub, without it", "nameserver 127.0.0.53\n", std::nullopt, 1,
         "nameserver 127.0.0.53"},
        {"no nameserver", "search example.test\n", std::nullopt, 0, "No DNS output returned."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Tree tree;
        if (c.resolvConf) {
            tree.write("etc/resolv.conf", *c.resolvConf);
        }
        if (c.resolved) {
            tree.write("run/systemd/resolve/resolv.conf", *c.resolved);
        }
        const NetworkFacts facts = collect(tree.sources({})).facts;
        EXPECT_EQ(facts.resolverCount, c.count);
        EXPECT_EQ(facts.dnsDetail, c.detail);
    }
}

TEST(LinuxCollector, SaysWhichSourcesItReadAndWhyOneCouldNotBe) {
    const Tree tree;
    tree.folder("etc/resolv.conf");     // a folder: it cannot be read as a file
    tree.write("sys/class/rfkill", ""); // a file: it cannot be listed as a folder
    LinuxSources sources = tree.sources({link(2, "eth0", up | running | lowerUp, ether)});
    sources.routes = [] { return Reason{"Operation not permitted"}; };
    const CollectedFacts collected = collect(sources);
    std::vector<std::string> read;
    for (const CommandRecord& record : collected.commands) {
        read.push_back(record.path + (record.arguments.empty() ? "" : " " + record.arguments[0]));
    }
    EXPECT_EQ(read, (std::vector<std::string>{"rtnetlink RTM_GETLINK", "rtnetlink RTM_GETADDR",
                                              "rtnetlink RTM_GETROUTE", tree.path("sys/class/net"),
                                              tree.path("sys/class/rfkill"),
                                              tree.path("etc/resolv.conf")}));
    EXPECT_EQ(collected.commands[0].outcome, CommandOutcome::exited(0));
    EXPECT_EQ(collected.commands[2].outcome.ending, CommandOutcome::Ending::unreadable);
    EXPECT_EQ(collected.commands[2].outcome.reason, "Operation not permitted");
    EXPECT_EQ(collected.commands[4].outcome.ending, CommandOutcome::Ending::unreadable);
    EXPECT_EQ(collected.commands[5].outcome.reason, "Is a directory");
    // The cards show where the Mac shows a command's failure text.
    EXPECT_EQ(collected.facts.dnsDetail, tree.path("etc/resolv.conf") + ": Is a directory");
    EXPECT_EQ(presentCards(collected.facts)[0].detail,
              "Default route: unknown\nWi-Fi power: " + tree.path("sys/class/rfkill") +
                  ": Not a directory");
    EXPECT_EQ(collected.facts.defaultRouteInterface, std::nullopt);
    EXPECT_EQ(collected.facts.activeInterfaces, std::vector<std::string>{"eth0"});
}

TEST(LinuxCollector, NamesLinuxWhereTheMacIsNamed) {
    const Tree tree;
    const std::vector<Card> linuxCards = presentCards(collect(tree.sources({})).facts);
    const std::vector<Card> mac = presentCards(NetworkFacts{});
    ASSERT_EQ(linuxCards.size(), mac.size());
    EXPECT_EQ(linuxCards[0].title, "Linux network state");
    for (std::size_t i = 0; i < linuxCards.size(); ++i) {
        SCOPED_TRACE(i);
        if (i > 0) {
            EXPECT_EQ(linuxCards[i].title, mac[i].title);
        }
        EXPECT_EQ(linuxCards[i].emphasis, mac[i].emphasis);
        EXPECT_EQ(linuxCards[i].detail.find("Mac"), std::string::npos);
        EXPECT_EQ(linuxCards[i].detail.find("macOS"), std::string::npos);
    }
}

} // namespace
} // namespace corridex
