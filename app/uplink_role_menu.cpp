#include "app/uplink_role_menu.h"

#include "probe/uplink.h"

#include <algorithm>

namespace corridex {

std::vector<UplinkRoleChoice> uplinkRoleChoices(const TunnelStats* stats, const NetworkFacts* facts,
                                                const RelaySettings& saved) {
    std::vector<UplinkRoleChoice> choices;
    if (stats != nullptr) {
        for (const UplinkStats& uplink : stats->uplinks) {
            choices.push_back({uplink.interface, uplink.role});
        }
        return choices;
    }
    std::vector<std::string> names;
    std::vector<std::string> tethers;
    if (facts != nullptr) {
        for (const Uplink& uplink : uplinksOf(*facts)) {
            names.push_back(uplink.interface);
        }
        tethers = phoneTethersOf(*facts);
    }
    for (const auto* kept : {&saved.roles, &saved.caps}) {
        for (const auto& [interface, value] : *kept) {
            if (std::find(names.begin(), names.end(), interface) == names.end()) {
                names.push_back(interface);
            }
        }
    }
    for (const std::string& name : names) {
        const auto kept = saved.roles.find(name);
        const auto chosen =
            kept != saved.roles.end() ? uplinkRoleNamed(kept->second) : std::nullopt;
        const bool tether = std::find(tethers.begin(), tethers.end(), name) != tethers.end() ||
                            isPhoneTether({}, linkDriverOf(name));
        choices.push_back({name, startingRole(chosen, tether), tether});
    }
    return choices;
}

RelaySettings withUplinkRole(RelaySettings saved, const std::string& interface, UplinkRole role) {
    saved.roles[interface] = uplinkRoleName(role);
    return saved;
}

void chooseUplinkRole(const std::string& interface, UplinkRole role) {
    storeRelaySettings(withUplinkRole(storedRelaySettings(), interface, role));
}

} // namespace corridex
