// What a running tunnel reports: per uplink its state, load and bytes, the
// totals, and what happened since the last report.
#pragma once

#include "tunnel/events/tunnel_event.h"
#include "tunnel/uplinks/uplink_role.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corridex {

struct UplinkStats {
    std::string interface;
    std::string state;              // "unknown", "up" or "out": its probes to the relay
    std::optional<double> healthMs; // the last answered probe's round trip
    std::uint64_t bytesUp = 0;      // spread mode: carried by this uplink
    std::uint64_t bytesDown = 0;
    int connections = 0;         // spread mode: open connections on it
    std::optional<int> subflows; // MPTCP mode: subflows leaving by it
    bool backup = false;         // MPTCP mode: its endpoint is marked backup
    // Spread mode, with a data cap (--cap): the cap and what it has carried
    // in the cap's period, kept across restarts. At the cap it takes no new
    // connection until the period ends.
    std::optional<std::uint64_t> capBytes;
    std::optional<std::uint64_t> usedBytes;
    UplinkRole role = UplinkRole::primary;
};

struct TunnelStats {
    std::string mode;
    std::string listen;
    std::string relay = "unknown"; // relayStateName's: "ready", "untrusted", "login refused" …
    std::vector<UplinkStats> uplinks;
    std::uint64_t bytesUp = 0;
    std::uint64_t bytesDown = 0;
    int connections = 0;                 // open local connections
    std::uint64_t connectionsServed = 0; // accepted since the start
    int warmUpstreams = 0;               // ready and waiting
    std::optional<int> subflows;         // MPTCP mode: over every open connection
};

} // namespace corridex
