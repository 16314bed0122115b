#include "cli/watch_run.h"

#include "cli/report_writer.h"
#include "cli/stop_signals.h"
#include "report/probe_report.h"
#include "report/scan_report.h"
#include "scanner/display_text.h"
#include "system/change_debounce.h"
#include "system/reader_watch.h"
#include "system/wait_for.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace corridex {
namespace {

std::string printed(const ScanRequest& options, const ScanReport& report) {
    if (options.json) {
        return reportJson(report, -1); // one line per scan
    }
    return reportText(report) + "\n";
}

std::string utcNow() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string printed(const ScanRequest& options, const ProbeReport& probes) {
    if (options.json) {
        return probeLineJson(probes, utcNow());
    }
    // Interface names and errors reach a terminal.
    return withoutControlCharacters(probeText(probes)) + "\n";
}

std::optional<SteadyClock::time_point> earliest(std::optional<SteadyClock::time_point> a,
                                                std::optional<SteadyClock::time_point> b) {
    if (!a || !b) {
        return a ? a : b;
    }
    return std::min(*a, *b);
}

} // namespace

int runWatch(const WatchRequest& options, const HeadlessContext& context) {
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
    const auto interval = options.probeInterval;
    const std::vector<ProbeTarget>& targets = options.probeTargets;
    std::optional<ScanReport> last;
    std::optional<SteadyClock::time_point> probeDue;
    ReaderWatch reader(context.out != nullptr ? ::fileno(context.out) : -1);

    const auto print = [&](const std::string& text) -> std::optional<int> {
        if (cancel.cancelled()) {
            return 0; // stopped meanwhile: that result is not printed
        }
        if (!out.write(text)) {
            ReportWriter(context.err).write(out.errorMessage());
            return 1;
        }
        return std::nullopt;
    };
    const auto probeAndPrint = [&]() -> std::optional<int> {
        if (!options.probe) {
            return std::nullopt;
        }
        std::optional<int> ended;
        if (hasDefaultRoute(last->facts)) { // else nothing would leave
            ended = print(printed(
                options, probeAll(uplinksOf(last->facts), targets, lightProbeSettings, &cancel)));
        }
        probeDue = SteadyClock::now() + interval;
        return ended;
    };
    const auto scanAndPrint = [&]() -> std::optional<int> {
        last = context.source.scan();
        if (const auto ended = print(printed(options, *last))) {
            return ended;
        }
        return probeAndPrint();
    };

    if (const auto ended = scanAndPrint()) {
        return *ended;
    }
    while (true) {
        // Standard output is watched too: a quiet network must not keep the
        // program waiting for a reader that went away.
        std::array<pollfd, 2> waits = {pollfd{monitor.descriptor(), POLLIN, 0}, reader.waitEntry()};
        const Waited waited = waitForAny(waits, earliest(debounce.due(), probeDue), &cancel);
        if (waited.ending == Waited::Ending::cancelled || waited.ending == Waited::Ending::failed) {
            return 0;
        }
        if (reader.gone(waits[1].revents)) {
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
        } else if (probeDue && SteadyClock::now() >= *probeDue) {
            if (const auto ended = probeAndPrint()) {
                return *ended;
            }
        }
    }
}

} // namespace corridex
