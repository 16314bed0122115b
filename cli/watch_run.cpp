#include "cli/watch_run.h"

#include "cli/report_writer.h"
#include "cli/stop_signals.h"
#include "report/scan_report.h"
#include "system/change_debounce.h"
#include "system/wait_for.h"

#include <poll.h>

#include <array>
#include <cerrno>
#include <cstdio>

namespace corridex {
namespace {

std::string printed(const ProgramOptions& options, const ScanReport& report) {
    if (options.mode == ProgramOptions::Mode::json) {
        return reportJson(report, -1); // one line per scan
    }
    return reportText(report) + "\n";
}

} // namespace

int runWatch(const ProgramOptions& options, const HeadlessContext& context) {
    RouteMonitorOpening opening = context.openMonitor();
    auto* opened = std::get_if<std::unique_ptr<RouteMonitor>>(&opening);
    if (opened == nullptr || *opened == nullptr) {
        const auto* reason = std::get_if<Reason>(&opening);
        ReportWriter(context.err)
            .write("corridex: cannot watch the network: no routing socket (" +
                   (reason != nullptr ? reason->message : std::string("none on this system")) +
                   ")\n");
        return 1;
    }
    RouteMonitor& monitor = **opened;
    Cancellation& cancel = *context.source.cancellation;
    const StopSignals signals(cancel);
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
        // Standard output is watched too: a pipe whose reader went away
        // reports an error or a hang-up (asked for or not), and a quiet
        // network must not keep the program waiting for nobody.
        std::array<pollfd, 2> waits = {
            pollfd{monitor.descriptor(), POLLIN, 0},
            pollfd{context.out != nullptr ? ::fileno(context.out) : -1, 0, 0}};
        const Waited waited = waitForAny(waits, debounce.due(), &cancel);
        if (waited.ending == Waited::Ending::cancelled || waited.ending == Waited::Ending::failed) {
            return 0;
        }
        if ((waits[1].revents & (POLLERR | POLLHUP)) != 0) {
            ReportWriter(context.err).write(writeErrorMessage(EPIPE));
            return 1;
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
