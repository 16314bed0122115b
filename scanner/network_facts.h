// What one scan found, as data: the findings the cards, the JSON report and
// everything built on the scan read. The cards make their texts from these.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corridex {

enum class WifiPower { on, off, unknown };

// Whose facts they are: the Mac's, read from its tools, or Linux's, read
// from its kernel and files.
enum class FactSystem { macosTools, linuxKernel };

// A network port and its device: on the Mac a "Hardware Port" of
// networksetup's listing, on Linux a link with a device behind it, named by
// its kind ("Wi-Fi", "USB Ethernet", "Ethernet").
struct HardwarePort {
    std::string port;
    std::string device;

    friend bool operator==(const HardwarePort&, const HardwarePort&) = default;
};

// A source that could not be read, and the system's reason.
struct UnreadSource {
    std::string path;
    std::string reason;

    friend bool operator==(const UnreadSource&, const UnreadSource&) = default;
};

// A switch that can block a radio (Linux's rfkill), and what blocks it.
struct RadioSwitch {
    std::string name{}; // the switch's own name, the radio's ("phy0")
    bool softBlocked = false;
    bool hardBlocked = false;

    friend bool operator==(const RadioSwitch&, const RadioSwitch&) = default;
};

struct WifiFacts {
    // The Wi-Fi device: on the Mac the first port named "Wi-Fi" (or
    // "AirPort"), on Linux the first wireless link by name; absent when there
    // is none.
    std::optional<std::string> device{};
    WifiPower power = WifiPower::unknown;
    // The switch the power was read from, where the system has one.
    std::optional<RadioSwitch> radioSwitch{};
    // Where the power's source could not be read.
    std::optional<UnreadSource> unread{};

    friend bool operator==(const WifiFacts&, const WifiFacts&) = default;
};

// What networksetup answered, without the blank space at either end: the
// Mac's cards show its words as they came (the runner's text where it did
// not run). Empty when the facts are another system's.
struct NetworksetupAnswers {
    std::string wifiPower{};     // -getairportpower
    std::string hardwarePorts{}; // -listallhardwareports

    friend bool operator==(const NetworksetupAnswers&, const NetworksetupAnswers&) = default;
};

struct NetworkFacts {
    std::vector<std::string> activeInterfaces{}; // up and carrying, loopback left out; sorted
    // The default route's interface; absent when no route names one, empty
    // when the Mac's route says "interface:" with nothing after it.
    std::optional<std::string> defaultRouteInterface{};
    // The kernel holds a default route of either family, whatever the route
    // command said: on the Mac "route -n get default" asks IPv4's alone, so
    // an IPv6-only network has none there (its routing table, read through
    // sysctl NET_RT_DUMP, has). Linux's collector reads both families into
    // defaultRouteInterface and leaves this false.
    bool kernelDefaultRoute = false;
    WifiFacts wifi{};
    std::vector<std::string> tunnels{}; // active interfaces of tunnel kinds, sorted
    // Active Ethernet-type interfaces other than the Wi-Fi device (on the
    // Mac known by their "en" names), sorted.
    std::vector<std::string> ethernetCandidates{};
    std::size_t resolverCount = 0;
    // Up to 18 resolver lines; else the fallback text, or the source that
    // could not be read and why.
    std::string dnsDetail{};
    std::vector<HardwarePort> hardwarePorts{};
    // Where the ports' source could not be read.
    std::optional<UnreadSource> hardwarePortsUnread{};
    NetworksetupAnswers networksetup{};
    FactSystem system = FactSystem::macosTools;

    friend bool operator==(const NetworkFacts&, const NetworkFacts&) = default;
};

// Whether anything can leave: a default route of either family. Probes are
// sent only then.
bool hasDefaultRoute(const NetworkFacts& facts);

// "on", "off" or "unknown".
const char* wifiPowerName(WifiPower power);

// "macos" or "linux", as the JSON report and --collector name the system.
const char* factSystemName(FactSystem system);
// "Mac" or "Linux", as the window's and the cards' texts name it.
const char* factSystemTitle(FactSystem system);

} // namespace corridex
