// The terminal forms of a running tunnel: one JSON object per line, or a
// one-line status and a line per event.
#pragma once

#include "tunnel/tunnel_stats.h"

#include <chrono>
#include <string>
#include <vector>

namespace corridex {

// {"at": UTC time, "mode", "listen", "relay", "uplinks": [{"interface", "state",
// "healthMs", "bytesUp", "bytesDown", "connections", "capBytes", "usedBytes"
// | "subflows", "backup"}], "totals": {"bytesUp", "bytesDown", "connections", "served",
// "warm", "subflows"}, "events": [{"event", "interface", "detail"}]}.
std::string tunnelJsonLine(const TunnelStats& stats, const std::vector<TunnelEvent>& events,
                           std::chrono::system_clock::time_point at);

// "spread · relay ready · 3 open · en0 up 21 ms 4 conn ↑1.2 MB ↓40.1 MB ·
// en5 out … cap 15.2 MB/20.0 MB …"
std::string tunnelStatusLine(const TunnelStats& stats);

// "corridex: uplink out en5: no answer from the relay by en5 …"
std::string tunnelEventLine(const TunnelEvent& event);

} // namespace corridex
