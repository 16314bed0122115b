// A tunnel's readings that no network makes, for the window's tests and
// pictures: a second apart, two uplinks carrying steadily (up0 at 3 MB/s
// and up1 at 1.5 MB/s down, a twentieth of that up; varying, around those
// rates, up1 carrying nothing while out) with eight connections open, and
// up1 out and back once in the middle.
#pragma once

#include "tunnel/tunnel_stats.h"

#include <vector>

namespace corridex::testing {

struct TunnelReading {
    TunnelStats stats;
    std::vector<TunnelEvent> events;
};

// seconds + 1 readings, the first at nothing carried.
std::vector<TunnelReading> twoUplinkReadings(int seconds, bool varying = false);

} // namespace corridex::testing
