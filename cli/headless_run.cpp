#include "cli/headless_run.h"

#include "cli/option_table.h"
#include "cli/report_writer.h"
#include "cli/stop_signals.h"
#include "cli/version.h"
#include "cli/watch_run.h"
#include "report/probe_report.h"
#include "report/scan_report.h"

#include <cerrno>
#include <functional>
#include <string>

namespace corridex {
namespace {

int written(ReportWriter& writer, std::string_view text, std::FILE* err) {
    if (writer.write(text) && writer.finish()) {
        return 0;
    }
    ReportWriter(err).write(writer.errorMessage());
    return 1;
}

int closedOutput(const HeadlessContext& context) {
    ReportWriter(context.err).write(writeErrorMessage(EBADF));
    return 1;
}

// What is printed, unless standard output was closed at start.
int printed(const HeadlessContext& context, std::string_view text) {
    if (context.outputClosed) {
        return closedOutput(context);
    }
    ReportWriter out(context.out);
    return written(out, text, context.err);
}

// Runs a scan (and what follows it) into a report and writes it. A stop
// meanwhile ends the commands' process groups (the runner kills and reaps
// them), and then the program, with the shell's status for the signal.
int writtenUnlessStopped(const HeadlessContext& context,
                         const std::function<std::string()>& report) {
    if (context.outputClosed) {
        return closedOutput(context);
    }
    const StopSignals signals(*context.source.cancellation);
    std::string text = report();
    if (StopSignals::received() != 0) {
        return 128 + StopSignals::received();
    }
    ReportWriter out(context.out);
    return written(out, text, context.err);
}

} // namespace

int runHeadless(const ScanRequest& request, const HeadlessContext& context) {
    return writtenUnlessStopped(context, [&] {
        const ScanReport report = context.source.scan();
        if (!request.probe) {
            return request.json ? reportJson(report) : reportText(report);
        }
        // The scan, then its uplinks probed to the targets.
        const ProbeReport probes =
            probeAll(uplinksOf(report.facts), request.probeTargets, context.probeSettings,
                     context.source.cancellation.get());
        return request.json ? reportJson(report, probes) : reportText(report, probes);
    });
}

int runHeadless(const WatchRequest& request, const HeadlessContext& context) {
    if (context.outputClosed) {
        return closedOutput(context);
    }
    return runWatch(request, context);
}

int runHeadless(const HelpRequest& /*request*/, const HeadlessContext& context) {
    return printed(context, usageText());
}

int runHeadless(const VersionRequest& /*request*/, const HeadlessContext& context) {
    return printed(context, std::string("corridex ") + corridexVersion + "\n");
}

int runWithoutDisplay(const HeadlessContext& context) {
    if (context.outputClosed) {
        return closedOutput(context);
    }
    ReportWriter(context.err)
        .write("corridex: no display found; printing the text report instead.\n");
    return writtenUnlessStopped(context, [&] { return reportText(context.source.scan()); });
}

} // namespace corridex
