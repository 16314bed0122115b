// When the paths' changes deserve a system notice: an uplink that stops
// being usable or is usable again, the default route moving to another
// interface, the last usable path going. A change counts once two
// consecutive observations agree, each uplink (and the route, and the "no
// usable path" notice) has at most one notice per quiet period, and the
// first observation only sets what is known. A pure rule on a given clock.
#pragma once

#include "probe/path_probe.h"
#include "scanner/network_facts.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace corridex {

// What one probe saw (or a due probe not sent for want of a route, which
// sees nothing usable).
struct PathObservation {
    std::vector<std::string> probed; // the uplinks probed
    std::vector<std::string> usable; // those of them usable
    std::optional<std::string> defaultRoute;
};

// What a probe saw: its uplinks once each, in its order, those usable, and
// the default route of scan (the last scan's facts; null before the first).
PathObservation observationOf(const ProbeReport& probe, const NetworkFacts* scan);

struct PathNotice {
    std::string title; // "en5 is not usable"
    std::string body;  // what the paths are now
};

class PathNotices {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes quietPeriod{5};

    // The notices this observation brings, at now; line is the state line
    // the bodies give ("1 usable path: en0 24 ms").
    std::vector<PathNotice> observe(const PathObservation& seen, const std::string& line,
                                    Clock::time_point now);

  private:
    // One thing that changes: confirmed once two observations agree.
    template <typename Value> struct Tracked {
        Value confirmed{};
        std::optional<Value> candidate; // seen once, differing from confirmed
        // Whether the value seen this time is now confirmed as changed.
        bool changedBy(const Value& seen);
    };
    bool quiet(const std::string& key, Clock::time_point now);

    bool started_ = false;
    std::map<std::string, Tracked<bool>> uplinks_; // usable or not
    std::map<std::string, bool> everUsable_;       // "usable again" or just "usable"
    Tracked<std::optional<std::string>> route_;
    Tracked<bool> anyUsable_;
    std::map<std::string, Clock::time_point> lastNotice_; // per uplink, "route", "none"
};

// One notice for several: the first alone as it is; more under "Paths
// changed" with each title on its line.
PathNotice combinedNotice(const std::vector<PathNotice>& notices);

} // namespace corridex
