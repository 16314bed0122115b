// What one scan found, as data: the findings the cards, the JSON report and
// everything built on the scan read, before any of it becomes prose.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace corridex {

enum class WifiPower { on, off, unknown };

// Whose tools the facts come from: the Mac's, or Linux's kernel and files.
enum class FactSystem { macosTools, linuxKernel };

// One "Hardware Port: NAME" / "Device: DEV" pair of networksetup's listing.
struct HardwarePort {
    std::string port;
    std::string device;

    friend bool operator==(const HardwarePort&, const HardwarePort&) = default;
};

struct WifiFacts {
    // The device of the first port named "Wi-Fi" (or "AirPort"); absent when
    // the listing names none, and then en0 is the one asked about.
    std::optional<std::string> device{};
    std::string powerText{}; // networksetup's answer, trimmed; "unknown" when empty
    WifiPower power = WifiPower::unknown;

    friend bool operator==(const WifiFacts&, const WifiFacts&) = default;
};

struct NetworkFacts {
    std::vector<std::string> activeInterfaces{}; // sorted
    // The route's "interface:" value; absent when the route names none,
    // empty when the line holds nothing after the marker.
    std::optional<std::string> defaultRouteInterface{};
    // The kernel holds a default route of either family, whatever the route
    // command said: on the Mac "route -n get default" asks IPv4's alone, so
    // an IPv6-only network has none there (its routing table, read through
    // sysctl NET_RT_DUMP, has). Linux's collector reads both families into
    // defaultRouteInterface and leaves this false.
    bool kernelDefaultRoute = false;
    WifiFacts wifi{};
    std::vector<std::string> tunnels{};            // active names of tunnel kinds, sorted
    std::vector<std::string> ethernetCandidates{}; // active "en" names other than Wi-Fi
    std::size_t resolverCount = 0;
    std::string dnsDetail{}; // up to 18 resolver lines, or the fallback text
    std::vector<HardwarePort> hardwarePorts{};
    std::string hardwarePortText{}; // the listing trimmed, or its fallback text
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
