#include "scanner/scan_cards.h"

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

// The texts that name the system; the other titles, values and fills are the
// same on every system.
struct SystemTexts {
    const char* stateTitle;
    const char* wifiDetail;
    const char* ethernetDetail;
    const char* portsValue;
    const char* buildDetail;
};

constexpr SystemTexts macTexts = {
    "Mac network state",
    "macOS usually uses one Wi-Fi station connection per Wi-Fi adapter. Dual-Wi-Fi on Mac means "
    "extra adapter or tunnel logic.",
    "Mac version can use Wi-Fi + Ethernet, USB tether, or hotspot routes as the practical first "
    "failover path.",
    "detected by networksetup",
    "This Mac app is the endpoint scanner. Next increment adds route quality probes and a "
    "controlled Corridex tunnel prototype.",
};

constexpr SystemTexts linuxTexts = {
    "Linux network state",
    "Linux usually uses one Wi-Fi station connection per Wi-Fi adapter. Dual-Wi-Fi on Linux means "
    "extra adapter or tunnel logic.",
    "Linux version can use Wi-Fi + Ethernet, USB tether, or hotspot routes as the practical first "
    "failover path.",
    "detected in sysfs",
    "This Linux app is the endpoint scanner. Next increment adds route quality probes and a "
    "controlled Corridex tunnel prototype.",
};

std::string orFallback(const std::string& text, const char* fallback) {
    return text.empty() ? fallback : text;
}

std::string unreadText(const UnreadSource& source) {
    return source.path + ": " + source.reason;
}

// The Mac shows networksetup's words; Linux says what the radio's switch
// says, under the device's name (the switch's own without one).
std::string wifiPowerText(const NetworkFacts& facts) {
    if (facts.system == FactSystem::macosTools) {
        return orFallback(facts.networksetup.wifiPower, "unknown");
    }
    const WifiFacts& wifi = facts.wifi;
    if (wifi.unread) {
        return unreadText(*wifi.unread);
    }
    if (!wifi.radioSwitch) {
        return "unknown";
    }
    const RadioSwitch& radio = *wifi.radioSwitch;
    const char* state = radio.hardBlocked   ? "off, hard-blocked"
                        : radio.softBlocked ? "off, soft-blocked"
                                            : "on";
    return std::string(state) + " (" + wifi.device.value_or(radio.name) + ")";
}

// The Mac shows networksetup's listing; Linux lists each port, one a line.
std::string hardwarePortText(const NetworkFacts& facts) {
    if (facts.system == FactSystem::macosTools) {
        return orFallback(facts.networksetup.hardwarePorts, "No hardware-port output returned.");
    }
    if (facts.hardwarePortsUnread) {
        return unreadText(*facts.hardwarePortsUnread);
    }
    std::string text;
    for (const HardwarePort& port : facts.hardwarePorts) {
        text.append(text.empty() ? "" : "\n").append(port.port).append(": ").append(port.device);
    }
    return orFallback(text, "No hardware ports found.");
}

} // namespace

std::vector<Card> presentCards(const NetworkFacts& facts) {
    const SystemTexts& texts = facts.system == FactSystem::linuxKernel ? linuxTexts : macTexts;
    return {
        {texts.stateTitle, std::to_string(facts.activeInterfaces.size()) + " active interfaces",
         "Default route: " + facts.defaultRouteInterface.value_or("unknown") +
             "\nWi-Fi power: " + wifiPowerText(facts),
         Emphasis::highlighted},
        {"Wi-Fi adapter", facts.wifi.power == WifiPower::on ? "on" : "check needed",
         texts.wifiDetail, Emphasis::ordinary},
        {"VPN / tunnel",
         facts.tunnels.empty() ? "no active tunnel detected" : joined(facts.tunnels, ", "),
         "True Corridex aggregate traffic needs a tunnel endpoint: WireGuard, MPTCP, MASQUE/QUIC, "
         "or a company relay.",
         facts.tunnels.empty() ? Emphasis::ordinary : Emphasis::highlighted},
        {"Ethernet / tether candidates",
         facts.ethernetCandidates.empty() ? "none active" : joined(facts.ethernetCandidates, ", "),
         texts.ethernetDetail, Emphasis::ordinary},
        {"DNS resolvers", std::to_string(facts.resolverCount) + " resolver entries",
         facts.dnsDetail, Emphasis::ordinary},
        {"Hardware ports", texts.portsValue, hardwarePortText(facts), Emphasis::ordinary},
        {"Build path", "scanner -> menu bar -> tunnel", texts.buildDetail, Emphasis::highlighted},
    };
}

const char* fillName(Emphasis emphasis) {
    return emphasis == Emphasis::highlighted ? "hotPanel" : "panel";
}

} // namespace corridex
