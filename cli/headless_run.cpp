#include "cli/headless_run.h"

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

ScanReport scan(const HeadlessContext& context) {
    return context.source.scan();
}

// Runs a scan (and what follows it) into a report and writes it. A stop
// meanwhile ends the commands' process groups (the runner kills and reaps
// them), and then the program, with the shell's status for the signal.
int writtenUnlessStopped(const HeadlessContext& context,
                         const std::function<std::string()>& report) {
    const StopSignals signals(*context.source.cancellation);
    std::string text = report();
    if (StopSignals::received() != 0) {
        return 128 + StopSignals::received();
    }
    ReportWriter out(context.out);
    return written(out, text, context.err);
}

} // namespace

int runHeadless(const ProgramOptions& options, const HeadlessContext& context) {
    if (context.outputClosed) {
        return closedOutput(context);
    }
    if (options.watch) {
        return runWatch(options, context);
    }
    const bool json = options.mode == ProgramOptions::Mode::json;
    if (options.probe) {
        // Every target must parse, resolve and lie beyond this host before
        // anything is sent.
        std::vector<ProbeTarget> targets;
        const std::vector<sockaddr_storage> own = hostAddresses();
        for (const std::string& text :
             options.probeTargets.empty() ? defaultProbeTargets() : options.probeTargets) {
            auto resolved = resolveProbeTarget(text);
            const auto* target = std::get_if<ProbeTarget>(&resolved);
            std::optional<ProbeTargetError> error =
                target != nullptr ? refusedTarget(*target, own) : std::get<Reason>(resolved);
            if (error) {
                ReportWriter(context.err).write("corridex: cannot probe " + error->message + "\n");
                return 2;
            }
            targets.push_back(std::move(*std::get_if<ProbeTarget>(&resolved)));
        }
        // The scan, then its uplinks probed to the targets.
        return writtenUnlessStopped(context, [&] {
            const ScanReport report = scan(context);
            const ProbeReport probes =
                probeAll(uplinksOf(report.facts), targets, context.probeSettings,
                         context.source.cancellation.get());
            return json ? reportJson(report, probes) : reportText(report, probes);
        });
    }
    ReportWriter out(context.out);
    switch (options.mode) {
    case ProgramOptions::Mode::help:
        return written(out, usageText, context.err);
    case ProgramOptions::Mode::version:
        return written(out, std::string("corridex ") + corridexVersion + "\n", context.err);
    case ProgramOptions::Mode::report:
    case ProgramOptions::Mode::json:
        return writtenUnlessStopped(context, [&] {
            const ScanReport report = scan(context);
            return json ? reportJson(report) : reportText(report);
        });
    case ProgramOptions::Mode::window:
        break;
    }
    return runWithoutDisplay(context);
}

int runWithoutDisplay(const HeadlessContext& context) {
    if (context.outputClosed) {
        return closedOutput(context);
    }
    ReportWriter(context.err)
        .write("corridex: no display found; printing the text report instead.\n");
    return writtenUnlessStopped(context, [&] { return reportText(scan(context)); });
}

std::optional<int> runCommandLine(const std::vector<std::string>& arguments,
                                  const HeadlessContext& context) {
    const auto parsed = parseOptions(arguments);
    if (const auto* error = std::get_if<OptionError>(&parsed)) {
        ReportWriter(context.err).write("corridex: " + error->message + "\n");
        return 2;
    }
    const auto& options = std::get<ProgramOptions>(parsed);
    HeadlessContext chosen = context;
    if (!options.collector.empty()) {
        chosen.source.collector = collectorNamed(options.collector);
    } else if (context.defaultCollector) {
        auto found = context.defaultCollector();
        if (const auto* reason = std::get_if<Reason>(&found)) {
            ReportWriter(context.err).write("corridex: " + reason->message + "\n");
            return 2;
        }
        chosen.source.collector = std::get<std::shared_ptr<const FactCollector>>(found);
    }
    if (options.mode == ProgramOptions::Mode::window) {
        if (context.openWindow) {
            return context.openWindow(chosen.source.collector);
        }
        return std::nullopt;
    }
    return runHeadless(options, chosen);
}

} // namespace corridex
