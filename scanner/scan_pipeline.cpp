#include "scan_pipeline.h"

#include "output_readers.h"
#include "unicode_text.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>
#include <string_view>

namespace corridex {
namespace {

std::string joined(const std::vector<std::string>& names, std::string_view separator) {
    std::string result;
    for (const std::string& name : names) {
        if (!result.empty()) {
            result.append(separator);
        }
        result.append(name);
    }
    return result;
}

template <typename Keep>
std::vector<std::string> namesWhere(const std::vector<std::string>& names, Keep keep) {
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        if (keep(std::string_view(name))) {
            kept.push_back(name);
        }
    }
    return kept;
}

bool isTunnelName(std::string_view name) {
    return name.starts_with("utun") || name.starts_with("ppp") || name.starts_with("wg");
}

bool isEthernetCandidate(std::string_view name) {
    return name.starts_with("en") && name != "en0";
}

} // namespace

std::string stampText(std::chrono::system_clock::time_point when, const std::string& localeName) {
    const icu::Locale locale = localeName.empty() ? icu::Locale::getDefault()
                                                  : icu::Locale::createFromName(localeName.c_str());
    const std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale));
    std::string time;
    if (format) {
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
        icu::UnicodeString formatted;
        format->format(static_cast<UDate>(millis.count()), formatted);
        formatted.toUTF8String(time);
    }
    return "Scan: " + time;
}

ScanReport runScan(const CommandRunner& run, const WallClock& now, const std::string& localeName) {
    ScanReport report;
    report.stamp = stampText(now(), localeName);

    const CommandOutput hardwarePorts = run("/usr/sbin/networksetup", {"-listallhardwareports"});
    const CommandOutput wifiPower = run("/usr/sbin/networksetup", {"-getairportpower", "en0"});
    const CommandOutput route = run("/sbin/route", {"-n", "get", "default"});
    const CommandOutput dns = run("/usr/sbin/scutil", {"--dns"});
    const CommandOutput interfaces = run("/sbin/ifconfig", {});

    const std::vector<std::string> active = activeInterfaceNames(interfaces);
    const std::string routeInterface = firstMatch(route, "interface:").value_or("unknown");
    const std::vector<std::string> tunnels = namesWhere(active, isTunnelName);
    const std::vector<std::string> candidates = namesWhere(active, isEthernetCandidate);
    const std::size_t resolverCount = text::countOccurrences(dns, "nameserver[");

    report.cards = {
        {"Mac network state", std::to_string(active.size()) + " active interfaces",
         "Default route: " + routeInterface +
             "\nWi-Fi power: " + std::string(trimmedOrFallback(wifiPower, "unknown")),
         Theme::hotPanel},
        {"Wi-Fi adapter", wifiPowerIsOn(wifiPower) ? "on" : "check needed",
         "macOS usually uses one Wi-Fi station connection per Wi-Fi adapter. Dual-Wi-Fi on Mac "
         "means extra adapter or tunnel logic.",
         Theme::panel},
        {"VPN / tunnel", tunnels.empty() ? "no active tunnel detected" : joined(tunnels, ", "),
         "True Corridex aggregate traffic needs a tunnel endpoint: WireGuard, MPTCP, MASQUE/QUIC, "
         "or a company relay.",
         tunnels.empty() ? Theme::panel : Theme::hotPanel},
        {"Ethernet / tether candidates",
         candidates.empty() ? "none active" : joined(candidates, ", "),
         "Mac version can use Wi-Fi + Ethernet, USB tether, or hotspot routes as the practical "
         "first "
         "failover path.",
         Theme::panel},
        {"DNS resolvers", std::to_string(resolverCount) + " resolver entries", compactDNS(dns),
         Theme::panel},
        {"Hardware ports", "detected by networksetup",
         std::string(trimmedOrFallback(hardwarePorts, "No hardware-port output returned.")),
         Theme::panel},
        {"Build path", "scanner -> menu bar -> tunnel",
         "This Mac app is the endpoint scanner. Next increment adds route quality probes and a "
         "controlled Corridex tunnel prototype.",
         Theme::hotPanel},
    };
    return report;
}

} // namespace corridex
