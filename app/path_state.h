// What a glance at the menu bar says: the paths' state from the last scan
// and probe, the line that names it, and one row per probed uplink. Pure
// functions, the same for every view that summarises the paths.
#pragma once

#include "probe/path_probe.h"
#include "scanner/network_facts.h"

#include <string>
#include <vector>

namespace corridex {

enum class PathState {
    checking,         // no scan yet, or a route but no probe yet
    aggregationReady, // two or more usable paths
    onePath,          // exactly one usable path
    noUsablePath,     // none usable, or no default route
};

// scan: the last scan's facts, null before the first; probe: the last
// probe, null before the first.
PathState pathState(const NetworkFacts* scan, const ProbeReport* probe);

// The state in words: the probe's verdict ("2 usable paths: en0 24 ms, en5
// 31 ms"), "0 usable paths: no default route" or "Checking paths…".
std::string stateLine(const NetworkFacts* scan, const ProbeReport* probe);

// "Corridex: " and the state line.
std::string tooltipText(const NetworkFacts* scan, const ProbeReport* probe);

// One row per probed uplink, in the probe's order, from its best target
// (usable first, then the lower median): "en0 · Wi-Fi · median 24.3 ms ·
// loss 0.0 % · usable".
struct UplinkRow {
    std::string interface;
    std::string text;
    bool usable = false;
};
std::vector<UplinkRow> uplinkRows(const ProbeReport& probe);

// "Default route: en0", "No default route", or "Default route: checking…"
// before the first scan.
std::string defaultRouteRow(const NetworkFacts* scan);

} // namespace corridex
