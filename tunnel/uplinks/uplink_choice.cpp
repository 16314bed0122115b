#include "tunnel/uplinks/uplink_choice.h"

#include <algorithm>

namespace corridex {
namespace {

bool anyPrimaryTakes(std::span<const UplinkLoad> uplinks) {
    return std::any_of(uplinks.begin(), uplinks.end(), [](const UplinkLoad& uplink) {
        return uplink.takesConnections && uplink.role == UplinkRole::primary;
    });
}

} // namespace

bool takesNewConnections(std::span<const UplinkLoad> uplinks, std::size_t index) {
    const UplinkLoad& uplink = uplinks[index];
    if (!uplink.takesConnections || uplink.role == UplinkRole::never) {
        return false;
    }
    return uplink.role == UplinkRole::primary || !anyPrimaryTakes(uplinks);
}

std::optional<std::size_t> chooseUplink(std::span<const UplinkLoad> uplinks) {
    const bool primaries = anyPrimaryTakes(uplinks);
    const auto candidate = [&](const UplinkLoad& uplink) {
        return uplink.takesConnections &&
               uplink.role == (primaries ? UplinkRole::primary : UplinkRole::backup);
    };
    double slowest = 1.0;
    double bestTrip = 0;
    double bestCarries = 0;
    for (const UplinkLoad& uplink : uplinks) {
        if (!candidate(uplink)) {
            continue;
        }
        if (uplink.roundTripMs) {
            const double trip = std::max(1.0, *uplink.roundTripMs);
            slowest = std::max(slowest, trip);
            bestTrip = bestTrip == 0 ? trip : std::min(bestTrip, trip);
        }
        bestCarries = std::max(bestCarries, uplink.carriesBytesPerSecond.value_or(0));
    }
    bestTrip = bestTrip == 0 ? slowest : bestTrip;
    std::optional<std::size_t> best;
    double bestCost = 0;
    for (std::size_t i = 0; i < uplinks.size(); ++i) {
        const UplinkLoad& uplink = uplinks[i];
        if (!candidate(uplink)) {
            continue;
        }
        const double trip = std::max(1.0, uplink.roundTripMs.value_or(slowest));
        const double carries = uplink.carriesBytesPerSecond
                                   ? std::max(*uplink.carriesBytesPerSecond, bestCarries / 4)
                                   : (bestCarries > 0 ? bestCarries : 1.0) * bestTrip / trip;
        // The inverse of what the new connection would get: least is best.
        const double cost = (std::max(0, uplink.connections) + 1) / carries;
        // Within rounding of each other, the first listed.
        if (!best || cost < bestCost * (1 - 1e-9)) {
            best = i;
            bestCost = cost;
        }
    }
    return best;
}

} // namespace corridex
