// Which uplink a new upstream connection leaves by, in spread mode.
//
// The rule: of the uplinks that take connections, the one with the least
// (open connections + 1) x its round trip to the relay (at least 1 ms). So
// equal uplinks share connections evenly, and one with three times the
// round trip gets about a third as many as the other. An uplink not yet
// measured counts as the slowest measured one (1 ms when none is). Ties go
// to the uplink listed first.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

namespace corridex {

struct UplinkLoad {
    bool takesConnections = true;
    std::optional<double> roundTripMs;
    int connections = 0;
};

// The index of the uplink to use, or nothing when none takes connections.
std::optional<std::size_t> chooseUplink(std::span<const UplinkLoad> uplinks);

} // namespace corridex
