#include "tests/support/tunnel_readings.h"

#include <cmath>

namespace corridex::testing {
namespace {

UplinkStats uplinkOf(const char* name, std::uint64_t down) {
    UplinkStats uplink;
    uplink.interface = name;
    uplink.state = "up";
    uplink.healthMs = 24;
    uplink.bytesDown = down;
    uplink.bytesUp = down / 20;
    uplink.connections = 4;
    return uplink;
}

} // namespace

std::vector<TunnelReading> twoUplinkReadings(int seconds, bool varying) {
    std::vector<TunnelReading> readings;
    std::uint64_t upZero = 0;
    std::uint64_t upOne = 0;
    for (int second = 0; second <= seconds; ++second) {
        if (second > 0) {
            const double t = second;
            const bool out = varying && second > seconds / 2 && second <= seconds / 2 + 4;
            upZero += static_cast<std::uint64_t>(3e6 + (varying ? 6e5 * std::sin(t / 6) : 0));
            upOne +=
                out ? 0 : static_cast<std::uint64_t>(1.5e6 + (varying ? 4e5 * std::cos(t / 4) : 0));
        }
        TunnelReading reading;
        TunnelStats& stats = reading.stats;
        stats.mode = "spread";
        stats.listen = "127.0.0.1:1080";
        stats.relay = "ready";
        stats.uplinks = {uplinkOf("up0", upZero), uplinkOf("up1", upOne)};
        for (const UplinkStats& uplink : stats.uplinks) {
            stats.bytesDown += uplink.bytesDown;
            stats.bytesUp += uplink.bytesUp;
        }
        stats.connections = 8;
        stats.connectionsServed = 8;
        stats.warmUpstreams = 2;
        if (second == seconds / 2) {
            reading.events.push_back(
                {TunnelEventKind::uplinkOut, "up1", "no answer from the relay by up1"});
        } else if (second == seconds / 2 + (varying ? 5 : 1)) {
            reading.events.push_back(
                {TunnelEventKind::uplinkBack, "up1", "the relay answers by up1 again"});
        }
        readings.push_back(std::move(reading));
    }
    return readings;
}

} // namespace corridex::testing
