// How good each uplink is, measured over that uplink: TCP connect times to a
// few targets from a socket bound to the interface. A refused connection is a
// round trip too (the far end answered); a time-out or an unreachable network
// is a lost attempt. Probes send traffic, so they run only when asked.
#pragma once

#include "probe/probe_target.h"
#include "probe/uplink.h"
#include "system/cancellation.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corridex {

struct ProbeSettings {
    int attempts = 10;
    std::chrono::milliseconds interval{200}; // between attempts on one path
    std::chrono::milliseconds timeout{1000}; // for one attempt
};

// One connect: its round trip when the far end answered.
struct ProbeAttempt {
    std::optional<double> roundTripMs;
};

// The verdict's threshold: a path is usable when it made attempts and under
// 20 % of them were lost (so more than 80 % were answered).
inline constexpr double usableLossBelowPercent = 20.0;

struct PathResult {
    Uplink uplink;
    std::string target;
    std::vector<ProbeAttempt> attempts;
    int answered = 0;
    std::optional<double> minMs, medianMs, maxMs; // of the answered round trips
    std::optional<double> jitterMs; // mean absolute difference of consecutive round trips
    double lossPercent = 0;
    bool usable = false;
    std::string lastError; // the system's reason for the last lost attempt, or "cancelled"
};

// The figures and the verdict from the attempts (a pure function).
PathResult summarize(const Uplink& uplink, const std::string& target,
                     std::vector<ProbeAttempt> attempts, const std::string& lastError);

// How far a probe has come, counted by the probing threads and read by
// whoever shows it.
struct ProbeProgress {
    std::atomic<int> attemptsDone{0};
    std::atomic<int> attemptsTotal{0};
};

// Probes one uplink to one target.
PathResult probePath(const Uplink& uplink, const ProbeTarget& target, const ProbeSettings& settings,
                     const Cancellation* cancel = nullptr, ProbeProgress* progress = nullptr);

// At most this many uplinks are probed at once; the rest are left out and
// counted. Far above any real machine's, it bounds what a listing of tens
// of thousands of interfaces costs.
inline constexpr std::size_t maxProbedUplinks = 64;

struct ProbeReport {
    std::vector<PathResult> paths; // per uplink, then per target, in order
    // The uplinks judged usable, best median first, with their medians:
    // an uplink is usable when it is usable to at least one target.
    std::vector<std::pair<std::string, double>> usable;
    std::size_t uplinksLeftOut = 0; // past maxProbedUplinks
};

// Probes every uplink to every target (the first maxProbedUplinks of them),
// all paths at once from this thread: one loop over non-blocking sockets.
ProbeReport probeAll(const std::vector<Uplink>& uplinks, const std::vector<ProbeTarget>& targets,
                     const ProbeSettings& settings, const Cancellation* cancel = nullptr,
                     ProbeProgress* progress = nullptr);

// "2 usable paths: en0 24 ms, en5 31 ms", "1 usable path: en0 24 ms",
// "0 usable paths".
std::string verdictText(const ProbeReport& report);

// How a view of the network probes the uplinks a scan found: with the job's
// own cancellation, counting its attempts in the progress. Tests give
// recorded results.
using ProbeRun =
    std::function<ProbeReport(const std::vector<Uplink>&, const Cancellation&, ProbeProgress&)>;

// The default targets with the default settings. The targets are numeric,
// so nothing is sent to resolve them.
ProbeRun defaultProbeRun();

// Targets as people write them ("HOST:PORT"), checked as --probe-target is
// and resolved on the probe's own thread each time, so that a name follows
// its address; when one cannot be used, every path says why and nothing is
// sent.
ProbeRun probeRunForTargets(std::vector<std::string> texts, ProbeSettings settings);

// The settings of the probes a view repeats by itself (the menu bar, the
// watch): a few attempts per path and target, so that a minute's traffic
// stays small.
inline constexpr ProbeSettings lightProbeSettings{3, std::chrono::milliseconds(200),
                                                  std::chrono::milliseconds(1000)};

} // namespace corridex
