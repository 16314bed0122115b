#include "probe/path_probe.h"

#include "system/descriptor.h"
#include "system/interface_binding.h"
#include "system/wait_for.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <map>
#include <utility>

namespace corridex {
namespace {

using Clock = std::chrono::steady_clock;

struct Outcome {
    std::optional<double> roundTripMs;
    std::string error;
    // Kept open a while after a lost attempt: see probePath.
    Descriptor socket;
};

// Waits for the time or the cancellation.
void pause(std::chrono::milliseconds time, const Cancellation* cancel) {
    waitFor(-1, 0, Clock::now() + time, cancel);
}

// A cancelled attempt was neither answered nor lost on the path.
const char* const cancelledReason = "cancelled";

Outcome connectOnce(const Uplink& uplink, const ProbeTarget& target,
                    std::chrono::milliseconds timeout, const Cancellation* cancel) {
    const int family = target.address.ss_family;
    // The flags are set after the socket is made: the Mac's socket() takes
    // no SOCK_NONBLOCK or SOCK_CLOEXEC. (A command spawned meanwhile still
    // inherits nothing: the runner closes all but its three descriptors.)
    const int fd = ::socket(family, SOCK_STREAM, 0);
    if (fd < 0) {
        return {std::nullopt, std::strerror(errno), {}};
    }
    Descriptor socket(fd);
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0 ||
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) != 0) {
        return {std::nullopt, std::strerror(errno), {}};
    }
    // Closing with a reset leaves no connection state behind on either end:
    // a closing handshake's late packets could otherwise be answered by the
    // kernel after the socket is gone, without its interface binding.
    const linger abort{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    if (std::string error = bindToInterface(fd, family, uplink.interface); !error.empty()) {
        return {std::nullopt, error, {}};
    }
    const auto started = Clock::now();
    const auto elapsedMs = [&] {
        return std::chrono::duration<double, std::milli>(Clock::now() - started).count();
    };
    int error = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) != 0) {
        error = errno;
    }
    if (error == EINPROGRESS) {
        const Waited waited = waitFor(fd, POLLOUT, started + timeout, cancel);
        if (waited.ending == Waited::Ending::cancelled) {
            return {std::nullopt, cancelledReason, std::move(socket)};
        }
        if (waited.ending != Waited::Ending::ready) {
            return {std::nullopt, std::strerror(ETIMEDOUT), std::move(socket)};
        }
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    }
    const double roundTrip = elapsedMs();
    // Connected, or refused by the far end: either way it answered.
    if (error == 0 || error == ECONNREFUSED) {
        return {roundTrip, {}, {}};
    }
    return {std::nullopt, std::strerror(error), {}};
}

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
    std::vector<ProbeAttempt> attempts;
    std::string lastError;
    // A timed-out attempt's socket stays open until after the next pause:
    // the kernel may still be retransmitting its SYN, and an answer that
    // arrives late must find the bound socket; once it is gone the kernel
    // resets the connection by the routing table, not by this uplink.
    Descriptor late;
    for (int i = 0; i < settings.attempts; ++i) {
        if (cancel != nullptr && cancel->cancelled()) {
            break;
        }
        if (i > 0) {
            pause(settings.interval, cancel);
        }
        late.reset();
        Outcome outcome = connectOnce(uplink, target, settings.timeout, cancel);
        if (!outcome.roundTripMs) {
            lastError = std::move(outcome.error);
        }
        late = std::move(outcome.socket);
        attempts.push_back({outcome.roundTripMs});
        if (progress != nullptr) {
            ++progress->attemptsDone;
        }
    }
    if (late.get() >= 0) {
        pause(settings.interval, cancel);
    }
    return summarize(uplink, target.text, std::move(attempts), lastError);
}

ProbeReport probeAll(const std::vector<Uplink>& uplinks, const std::vector<ProbeTarget>& targets,
                     const ProbeSettings& settings, const Cancellation* cancel,
                     ProbeProgress* progress) {
    if (progress != nullptr) {
        progress->attemptsTotal =
            static_cast<int>(uplinks.size() * targets.size()) * settings.attempts;
    }
    std::vector<std::future<PathResult>> running;
    for (const Uplink& uplink : uplinks) {
        for (const ProbeTarget& target : targets) {
            running.push_back(
                std::async(std::launch::async, [&uplink, &target, &settings, cancel, progress] {
                    return probePath(uplink, target, settings, cancel, progress);
                }));
        }
    }
    ProbeReport report;
    for (std::future<PathResult>& path : running) {
        report.paths.push_back(path.get());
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
    return [](const std::vector<Uplink>& uplinks, const Cancellation& cancel,
              ProbeProgress& progress) {
        std::vector<ProbeTarget> targets;
        for (const std::string& text : defaultProbeTargets()) {
            auto resolved = resolveProbeTarget(text);
            if (auto* target = std::get_if<ProbeTarget>(&resolved)) {
                targets.push_back(std::move(*target));
            }
        }
        return probeAll(uplinks, targets, {}, &cancel, &progress);
    };
}

} // namespace corridex
