#include "probe/path_probe.h"

#include "system/descriptor.h"
#include "system/timed_connect.h"
#include "system/timing_activity.h"
#include "system/wait_for.h"

#include <netinet/tcp.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <utility>

namespace corridex {
namespace {

using Clock = std::chrono::steady_clock;

// A cancelled attempt was neither answered nor lost on the path.
const char* const cancelledReason = "cancelled";

// One path's attempts, run by the probe's loop: waiting for its next
// attempt, connecting, keeping a lost attempt's socket a while after the
// last, or done.
struct PathRun {
    const Uplink* uplink = nullptr;
    const ProbeTarget* target = nullptr;
    std::vector<ProbeAttempt> attempts;
    std::string lastError;
    enum class Phase { waiting, connecting, done } phase = Phase::waiting;
    Clock::time_point at{};      // when the next step is due
    Clock::time_point started{}; // of the connect under way
    TimedConnect connect;
};

// A timed-out attempt's socket, kept open: the kernel may still be
// retransmitting its SYN, and an answer that arrives late must find the
// bound socket; once it is gone the kernel resets the connection by the
// routing table, by whatever link that prefers, not by this uplink.
struct LostSocket {
    Descriptor socket;
    Clock::time_point until;
};

// How long a lost attempt's socket is kept. On Linux the SYN is sent at
// most synRetries + 1 times (TCP_SYNCNT), 1 s, 2 s, 4 s … apart, and the
// kernel gives up after 2^(synRetries + 1) - 1 s: the fewest retries that
// cover the attempt's limit, and the socket kept until the kernel has
// given up, so that every answer to every SYN that comes before then is
// met by the bound socket. Elsewhere the kernel's own retries apply and
// the socket is kept one interval past the limit. The Mac has no count of
// SYNs to set: it resends them by time (xnu tcp_timer.c, tcp_syn_backoff:
// 1 s apart at first) until TCP_CONNECTIONTIMEOUT (t_keepinit, 75 s
// unless set) runs out. Its counterpart is the attempt's own deadline:
// the socket, closed with a reset once kept past the limit, ends the
// kernel's retries there, so setting TCP_CONNECTIONTIMEOUT would add
// nothing.
struct SynPlan {
    int synRetries = 0; // 0: the system's own
    std::chrono::milliseconds keep{0};
};

SynPlan synPlan(const ProbeSettings& settings) {
#if defined(TCP_SYNCNT)
    int retries = 1;
    while (retries < 6 && std::chrono::seconds((2 << retries) - 1) < settings.timeout) {
        ++retries;
    }
    return {retries, std::chrono::seconds((2 << retries) - 1) + std::chrono::milliseconds(100)};
#else
    return {0, settings.timeout + settings.interval};
#endif
}

// Runs every path's attempts from one thread, over non-blocking sockets
// waited for together.
class ProbeLoop {
  public:
    ProbeLoop(std::vector<PathRun>& paths, const ProbeSettings& settings,
              const Cancellation* cancel, ProbeProgress* progress)
        : paths_(paths), settings_(settings), plan_(synPlan(settings)), cancel_(cancel),
          progress_(progress) {}

    void run() {
        const Clock::time_point now = Clock::now();
        for (PathRun& path : paths_) {
            path.at = now;
        }
        while (true) {
            if (cancel_ != nullptr && cancel_->cancelled()) {
                stopAll();
                return;
            }
            if (!step(Clock::now())) {
                return;
            }
            waitForSockets();
        }
    }

  private:
    // Starts, times out and finishes what is due; false once every path is
    // done. Collects the sockets to wait for and the next time something
    // is due.
    bool step(Clock::time_point now) {
        waits_.clear();
        waiting_.clear();
        next_.reset();
        bool running = false;
        for (PathRun& path : paths_) {
            if (path.phase == PathRun::Phase::waiting && now >= path.at) {
                begin(path, now);
            }
            if (path.phase == PathRun::Phase::connecting) {
                if (const std::optional<ConnectOutcome> late = path.connect.check(now, 0)) {
                    ended(path, *late, now); // past its deadline
                }
            }
            switch (path.phase) {
            case PathRun::Phase::connecting:
                waits_.push_back({path.connect.descriptor(), POLLOUT, 0});
                waiting_.push_back(&path);
                due(path.connect.deadline());
                running = true;
                break;
            case PathRun::Phase::waiting:
                due(path.at);
                running = true;
                break;
            case PathRun::Phase::done:
                break;
            }
        }
        std::erase_if(lost_, [&](const LostSocket& lost) { return now >= lost.until; });
        for (const LostSocket& lost : lost_) {
            due(lost.until);
        }
        return running || !lost_.empty();
    }

    void waitForSockets() {
        const Waited waited = waitForAny(waits_, next_, cancel_);
        if (waited.ending != Waited::Ending::ready) {
            return;
        }
        const Clock::time_point now = Clock::now();
        for (std::size_t i = 0; i < waits_.size(); ++i) {
            if (waits_[i].revents == 0) {
                continue;
            }
            PathRun& path = *waiting_[i];
            std::optional<ConnectOutcome> outcome = path.connect.check(now, waits_[i].revents);
            path.connect = {};
            if (outcome) {
                ended(path, *outcome, now);
            }
        }
    }

    void begin(PathRun& path, Clock::time_point now) {
        path.started = now;
        path.connect = TimedConnect(path.target->address, path.target->length,
                                    {.interface = path.uplink->interface,
                                     .resetOnClose = true,
                                     .synRetries = plan_.synRetries},
                                    now, now + settings_.timeout);
        // Refused (or failed) within connect() itself: timed as well.
        if (std::optional<ConnectOutcome> atOnce = path.connect.check(now, 0)) {
            ended(path, *atOnce, now);
            return;
        }
        path.phase = PathRun::Phase::connecting;
    }

    void ended(PathRun& path, const ConnectOutcome& outcome, Clock::time_point now) {
        if (outcome.answered()) {
            ended(path, outcome.elapsedMs, {}, now);
        } else {
            ended(path, std::nullopt, outcome.reason, now);
        }
    }

    // An attempt's end: the next one an interval later; a timed-out one's
    // socket kept as the plan says.
    void ended(PathRun& path, std::optional<double> roundTripMs, std::string error,
               Clock::time_point now) {
        if (!roundTripMs) {
            path.lastError = std::move(error);
            if (path.connect.descriptor() >= 0) {
                lost_.push_back({path.connect.release(), path.started + plan_.keep});
            }
        }
        path.connect = {};
        path.attempts.push_back({roundTripMs});
        if (progress_ != nullptr) {
            ++progress_->attemptsDone;
        }
        path.at = now + settings_.interval;
        if (static_cast<int>(path.attempts.size()) < settings_.attempts) {
            path.phase = PathRun::Phase::waiting;
        } else {
            path.phase = PathRun::Phase::done;
        }
    }

    // Cancelled: a connect under way ends as cancelled, nothing more starts.
    void stopAll() {
        for (PathRun& path : paths_) {
            if (path.phase == PathRun::Phase::connecting) {
                path.connect = {};
                path.attempts.push_back({std::nullopt});
                path.lastError = cancelledReason;
                if (progress_ != nullptr) {
                    ++progress_->attemptsDone;
                }
            }
            path.phase = PathRun::Phase::done;
        }
        lost_.clear();
    }

    void due(Clock::time_point at) {
        if (!next_ || at < *next_) {
            next_ = at;
        }
    }

    std::vector<PathRun>& paths_;
    const ProbeSettings& settings_;
    const SynPlan plan_;
    const Cancellation* cancel_;
    ProbeProgress* progress_;
    std::vector<pollfd> waits_;
    std::vector<PathRun*> waiting_;
    std::optional<Clock::time_point> next_;
    std::vector<LostSocket> lost_;
};

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string wholeMilliseconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", value);
    return text;
}

} // namespace

PathResult summarize(const Uplink& uplink, const std::string& target,
                     std::vector<ProbeAttempt> attempts, const std::string& lastError) {
    PathResult result;
    result.uplink = uplink;
    result.target = target;
    result.attempts = std::move(attempts);
    std::vector<double> trips;
    for (const ProbeAttempt& attempt : result.attempts) {
        if (attempt.roundTripMs) {
            trips.push_back(*attempt.roundTripMs);
        }
    }
    result.answered = static_cast<int>(trips.size());
    const auto total = static_cast<double>(result.attempts.size());
    result.lossPercent =
        total > 0 ? 100.0 * (total - static_cast<double>(trips.size())) / total : 0;
    if (!trips.empty()) {
        result.minMs = *std::min_element(trips.begin(), trips.end());
        result.maxMs = *std::max_element(trips.begin(), trips.end());
        result.medianMs = medianOf(trips);
    }
    if (trips.size() > 1) {
        double sum = 0;
        for (std::size_t i = 1; i < trips.size(); ++i) {
            sum += std::abs(trips[i] - trips[i - 1]);
        }
        result.jitterMs = sum / static_cast<double>(trips.size() - 1);
    }
    result.usable = total > 0 && result.lossPercent < usableLossBelowPercent;
    if (result.answered < static_cast<int>(result.attempts.size())) {
        result.lastError = lastError;
    }
    return result;
}

PathResult probePath(const Uplink& uplink, const ProbeTarget& target, const ProbeSettings& settings,
                     const Cancellation* cancel, ProbeProgress* progress) {
    std::vector<PathRun> paths(1);
    paths[0].uplink = &uplink;
    paths[0].target = &target;
    ProbeLoop(paths, settings, cancel, progress).run();
    return summarize(uplink, target.text, std::move(paths[0].attempts), paths[0].lastError);
}

ProbeReport probeAll(const std::vector<Uplink>& uplinks, const std::vector<ProbeTarget>& targets,
                     const ProbeSettings& settings, const Cancellation* cancel,
                     ProbeProgress* progress) {
    const TimingActivity measuring("measuring the uplinks' round trips");
    ProbeReport report;
    const std::size_t probed = std::min(uplinks.size(), maxProbedUplinks);
    report.uplinksLeftOut = uplinks.size() - probed;
    if (progress != nullptr) {
        progress->attemptsTotal = static_cast<int>(probed * targets.size()) * settings.attempts;
    }
    std::vector<PathRun> paths;
    paths.reserve(probed * targets.size());
    for (std::size_t i = 0; i < probed; ++i) {
        for (const ProbeTarget& target : targets) {
            paths.emplace_back();
            paths.back().uplink = &uplinks[i];
            paths.back().target = &target;
        }
    }
    ProbeLoop(paths, settings, cancel, progress).run();
    for (PathRun& path : paths) {
        report.paths.push_back(
            summarize(*path.uplink, path.target->text, std::move(path.attempts), path.lastError));
    }
    // An uplink's figure: its best median among the targets it is usable to.
    std::map<std::string, double> best;
    for (const PathResult& path : report.paths) {
        if (path.usable && path.medianMs) {
            const auto found = best.find(path.uplink.interface);
            if (found == best.end() || *path.medianMs < found->second) {
                best[path.uplink.interface] = *path.medianMs;
            }
        }
    }
    report.usable.assign(best.begin(), best.end());
    std::stable_sort(report.usable.begin(), report.usable.end(),
                     [](const auto& a, const auto& b) { return a.second < b.second; });
    return report;
}

std::string verdictText(const ProbeReport& report) {
    std::string text = std::to_string(report.usable.size()) +
                       (report.usable.size() == 1 ? " usable path" : " usable paths");
    for (std::size_t i = 0; i < report.usable.size(); ++i) {
        text += i == 0 ? ": " : ", ";
        text += report.usable[i].first + " " + wholeMilliseconds(report.usable[i].second);
    }
    return text;
}

ProbeRun defaultProbeRun() {
    return probeRunForTargets(defaultProbeTargets(), {});
}

ProbeRun probeRunForTargets(std::vector<std::string> texts, ProbeSettings settings) {
    return
        [texts = std::move(texts), settings](const std::vector<Uplink>& uplinks,
                                             const Cancellation& cancel, ProbeProgress& progress) {
            auto chosen = usableProbeTargets(texts);
            if (const auto* refused = std::get_if<Reason>(&chosen)) {
                ProbeReport report;
                for (const Uplink& uplink : uplinks) {
                    PathResult path = summarize(uplink, "-", {}, {});
                    path.lastError = "cannot probe " + refused->message;
                    report.paths.push_back(std::move(path));
                }
                return report;
            }
            return probeAll(uplinks, std::get<std::vector<ProbeTarget>>(chosen), settings, &cancel,
                            &progress);
        };
}

} // namespace corridex
