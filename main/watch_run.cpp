#include "watch_run.h"

#include "change_debounce.h"
#include "report_writer.h"
#include "scan_report.h"
#include "signal_pipe.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace corridex {
namespace {

// What the signal handler may touch: a cancellation (an atomic flag and a
// pipe write) and the pipe that wakes the loop.
std::atomic<Cancellation*> signalledCancellation{nullptr};
std::atomic<const SignalPipe*> signalledStop{nullptr};

extern "C" void onStopSignal(int /*signal*/) {
    if (Cancellation* cancel = signalledCancellation.load()) {
        cancel->cancel();
    }
    if (const SignalPipe* stop = signalledStop.load()) {
        stop->ring();
    }
}

// Installs the handlers for the loop's lifetime and restores the old ones.
class StopSignals {
  public:
    StopSignals(Cancellation& cancel, const SignalPipe& stop) {
        signalledCancellation = &cancel;
        signalledStop = &stop;
        struct sigaction action {};
        action.sa_handler = onStopSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &oldInt_);
        ::sigaction(SIGTERM, &action, &oldTerm_);
        // A reader that goes away must give a write error, not end us silently.
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGPIPE, &ignore, &oldPipe_);
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    ~StopSignals() {
        ::sigaction(SIGINT, &oldInt_, nullptr);
        ::sigaction(SIGTERM, &oldTerm_, nullptr);
        ::sigaction(SIGPIPE, &oldPipe_, nullptr);
        signalledCancellation = nullptr;
        signalledStop = nullptr;
    }

  private:
    struct sigaction oldInt_ {};
    struct sigaction oldTerm_ {};
    struct sigaction oldPipe_ {};
};

std::string printed(const ProgramOptions& options, const ScanReport& report) {
    if (options.mode == ProgramOptions::Mode::json) {
        return reportJson(report, -1); // one line per scan
    }
    return reportText(report) + "\n";
}

int millisecondsUntil(ChangeDebounce::Clock::time_point at) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(at - ChangeDebounce::Clock::now());
    return static_cast<int>(std::max<long long>(left.count(), 0));
}

} // namespace

int runWatch(const ProgramOptions& options, const HeadlessContext& context) {
    const RouteMonitorOpening opening = context.openMonitor();
    if (!opening.monitor) {
        ReportWriter(context.err)
            .write("corridex: cannot watch the network: no routing socket (" + opening.error +
                   ")\n");
        return 1;
    }
    RouteMonitor& monitor = *opening.monitor;
    Cancellation& cancel = *context.source.cancellation;
    const SignalPipe stop;
    const StopSignals signals(cancel, stop);
    ReportWriter out(context.out);
    ChangeDebounce debounce;

    auto scanAndPrint = [&]() -> std::optional<int> {
        const ScanReport report = context.source.scan();
        if (cancel.cancelled()) {
            return 0;
        }
        if (!out.write(printed(options, report))) {
            ReportWriter(context.err).write(out.errorMessage());
            return 1;
        }
        return std::nullopt;
    };

    if (const auto ended = scanAndPrint()) {
        return *ended;
    }
    while (true) {
        pollfd waits[2] = {{monitor.descriptor(), POLLIN, 0}, {stop.readDescriptor(), POLLIN, 0}};
        const std::optional<ChangeDebounce::Clock::time_point> due = debounce.due();
        const int ready = ::poll(waits, 2, due ? millisecondsUntil(*due) : -1);
        if (cancel.cancelled()) {
            return 0;
        }
        if (ready < 0 && errno != EINTR) {
            return 0;
        }
        if ((waits[0].revents & POLLIN) != 0 && monitor.drainChanges() > 0) {
            debounce.noteChange(ChangeDebounce::Clock::now());
        }
        if (debounce.takeDue(ChangeDebounce::Clock::now())) {
            if (const auto ended = scanAndPrint()) {
                return *ended;
            }
        }
    }
}

} // namespace corridex
