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

// Where the facts are Linux's, the texts that name the Mac name Linux; the
// other titles, values and fills are the Mac's.
void nameLinux(std::vector<Card>& cards) {
    cards[0].title = "Linux network state";
    cards[1].detail = "Linux usually uses one Wi-Fi station connection per Wi-Fi adapter. "
                      "Dual-Wi-Fi on Linux means extra adapter or tunnel logic.";
    cards[3].detail = "Linux version can use Wi-Fi + Ethernet, USB tether, or hotspot routes as "
                      "the practical first failover path.";
    cards[6].detail = "This Linux app is the endpoint scanner. Next increment adds route quality "
                      "probes and a controlled Corridex tunnel prototype.";
}

} // namespace

std::vector<Card> presentCards(const NetworkFacts& facts) {
    std::vector<Card> cards = {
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
    if (facts.system == FactSystem::linuxKernel) {
        nameLinux(cards);
    }
    return cards;
}

const char* fillName(Emphasis emphasis) {
    return emphasis == Emphasis::highlighted ? "hotPanel" : "panel";
}

} // namespace corridex
