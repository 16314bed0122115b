// The paths worth probing: the uplinks a scan found, each with its kind.
#pragma once

#include "scanner/network_facts.h"

#include <string>
#include <vector>

namespace corridex {

enum class PathKind { wifi, ethernet, tunnel };

// "Wi-Fi", "Ethernet / tether" or "tunnel", as the report and the view name
// a path's kind.
const char* pathKindName(PathKind kind);

struct Uplink {
    std::string interface;
    PathKind kind = PathKind::ethernet;

    friend bool operator==(const Uplink&, const Uplink&) = default;
};

// The scan's uplinks: the Wi-Fi device when it is active, the Ethernet /
// tether candidates, then the tunnels.
std::vector<Uplink> uplinksOf(const NetworkFacts& facts);

// Their interfaces' names, in the same order: the tunnel's uplinks when none
// are named.
std::vector<std::string> uplinkNamesOf(const NetworkFacts& facts);

} // namespace corridex
