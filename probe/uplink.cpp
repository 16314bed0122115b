#include "probe/uplink.h"

#include <algorithm>

namespace corridex {

const char* pathKindName(PathKind kind) {
    switch (kind) {
    case PathKind::wifi:
        return "Wi-Fi";
    case PathKind::ethernet:
        return "Ethernet / tether";
    case PathKind::tunnel:
        return "tunnel";
    }
    return "Ethernet / tether";
}

std::vector<Uplink> uplinksOf(const NetworkFacts& facts) {
    std::vector<Uplink> uplinks;
    const auto isActive = [&](const std::string& name) {
        return std::find(facts.activeInterfaces.begin(), facts.activeInterfaces.end(), name) !=
               facts.activeInterfaces.end();
    };
    if (facts.wifi.device && isActive(*facts.wifi.device)) {
        uplinks.push_back({*facts.wifi.device, PathKind::wifi});
    }
    for (const std::string& name : facts.ethernetCandidates) {
        uplinks.push_back({name, PathKind::ethernet});
    }
    for (const std::string& name : facts.tunnels) {
        uplinks.push_back({name, PathKind::tunnel});
    }
    return uplinks;
}

std::vector<std::string> uplinkNamesOf(const NetworkFacts& facts) {
    std::vector<std::string> names;
    for (const Uplink& uplink : uplinksOf(facts)) {
        names.push_back(uplink.interface);
    }
    return names;
}

} // namespace corridex
