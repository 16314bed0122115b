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

} // namespace

std::vector<Card> presentCards(const NetworkFacts& facts) {
    return {
        {"Mac network state", std::to_string(facts.activeInterfaces.size()) + " active interfaces",
         "Default route: " + facts.defaultRouteInterface.value_or("unknown") +
             "\nWi-Fi power: " + facts.wifi.powerText,
         Emphasis::highlighted},
        {"Wi-Fi adapter", facts.wifi.power == WifiPower::on ? "on" : "check needed",
         "macOS usually uses one Wi-Fi station connection per Wi-Fi adapter. Dual-Wi-Fi on Mac "
         "means extra adapter or tunnel logic.",
         Emphasis::ordinary},
        {"VPN / tunnel",
         facts.tunnels.empty() ? "no active tunnel detected" : joined(facts.tunnels, ", "),
         "True Corridex aggregate traffic needs a tunnel endpoint: WireGuard, MPTCP, MASQUE/QUIC, "
         "or a company relay.",
         facts.tunnels.empty() ? Emphasis::ordinary : Emphasis::highlighted},
        {"Ethernet / tether candidates",
         facts.ethernetCandidates.empty() ? "none active" : joined(facts.ethernetCandidates, ", "),
         "Mac version can use Wi-Fi + Ethernet, USB tether, or hotspot routes as the practical "
         "first failover path.",
         Emphasis::ordinary},
        {"DNS resolvers", std::to_string(facts.resolverCount) + " resolver entries",
         facts.dnsDetail, Emphasis::ordinary},
        {"Hardware ports", "detected by networksetup", facts.hardwarePortText, Emphasis::ordinary},
        {"Build path", "scanner -> menu bar -> tunnel",
         "This Mac app is the endpoint scanner. Next increment adds route quality probes and a "
         "controlled Corridex tunnel prototype.",
         Emphasis::highlighted},
    };
}

const char* fillName(Emphasis emphasis) {
    return emphasis == Emphasis::highlighted ? "hotPanel" : "panel";
}

} // namespace corridex
