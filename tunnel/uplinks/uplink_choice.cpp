#include "tunnel/uplinks/uplink_choice.h"

#include <algorithm>

namespace corridex {

std::optional<std::size_t> chooseUplink(std::span<const UplinkLoad> uplinks) {
    double slowest = 1.0;
    for (const UplinkLoad& uplink : uplinks) {
        if (uplink.takesConnections && uplink.roundTripMs) {
            slowest = std::max(slowest, *uplink.roundTripMs);
        }
    }
    std::optional<std::size_t> best;
    double bestCost = 0;
    for (std::size_t i = 0; i < uplinks.size(); ++i) {
        if (!uplinks[i].takesConnections) {
            continue;
        }
        const double trip = std::max(1.0, uplinks[i].roundTripMs.value_or(slowest));
        const double cost = (uplinks[i].connections + 1) * trip;
        if (!best || cost < bestCost) {
            best = i;
            bestCost = cost;
        }
    }
    return best;
}

} // namespace corridex
