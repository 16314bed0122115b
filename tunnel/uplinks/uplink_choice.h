// Which uplink a new upstream connection leaves by, in spread mode.
//
// The roles first: of the uplinks that take connections (not out), the
// primary ones; the backups only while no primary takes any; never the
// uplinks set to never.
//
// Then the spread: each candidate's worth to a new connection is what it can
// carry shared among the connections it carries and the new one, and the
// new connection takes the one worth most. What it can carry is the most it
// carried in a second over the last half minute (at least a quarter of the
// best one's, so that a link that was only lightly used is tried again and
// learns better); one not yet measured is taken to carry what the best
// measured one does (1 when none is) times the best round trip over its
// own, a round trip being the lowest of the window (probes and the
// connections' own TCP round trips, so not what a queue added) and at least
// 1 ms, one without any counted as the slowest. Only connections that moved
// bytes lately count as carried, so a thousand idle ones weigh nothing.
//
// So, with nothing measured yet, the least (connections + 1) x round trip:
// equal uplinks share connections evenly, one with three times the round
// trip gets about a third as many; once measured, a link that carries a
// third as much gets a quarter of the connections, as it carries a quarter
// of the bytes. Ties go to the uplink listed first.
#pragma once

#include "tunnel/uplinks/uplink_role.h"

#include <cstddef>
#include <optional>
#include <span>

namespace corridex {

struct UplinkLoad {
    bool takesConnections = true; // its health: not out
    std::optional<double> roundTripMs;
    int connections = 0; // that carry: moved bytes lately, or were just given it
    std::optional<double> carriesBytesPerSecond;
    UplinkRole role = UplinkRole::primary;
};

// Whether the uplink takes new connections now, by its role and health and
// those of the others.
bool takesNewConnections(std::span<const UplinkLoad> uplinks, std::size_t index);

// The index of the uplink to use, or nothing when none takes connections.
std::optional<std::size_t> chooseUplink(std::span<const UplinkLoad> uplinks);

} // namespace corridex
