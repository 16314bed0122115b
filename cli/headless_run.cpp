#include "cli/headless_run.h"

#include "cli/report_writer.h"
#include "cli/stop_signals.h"
#include "cli/version.h"
#include "cli/watch_run.h"
#include "report/probe_report.h"
#include "report/scan_report.h"

#include <cerrno>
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

} // namespace

int runHeadless(const ProgramOptions& options, const HeadlessContext& context) {
    if (context.outputClosed) {
        return closedOutput(context);
    }
    if (options.watch) {
        return runWatch(options, context);
    }
    ReportWriter out(context.out);
    // A stop during the scan or the probe ends the commands' process groups
    // (the runner kills and reaps them) and then the program, with the
    // shell's status for a signal.
    const StopSignals signals(*context.source.cancellation);
    const auto stopped = [] { return StopSignals::received(); };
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
        const ScanReport report = scan(context);
        const ProbeReport probes = probeAll(uplinksOf(report.facts), targets, context.probeSettings,
                                            context.source.cancellation.get());
        if (stopped() != 0) {
            return 128 + stopped();
        }
        return written(out,
                       options.mode == ProgramOptions::Mode::json ? reportJson(report, probes)
                                                                  : reportText(report, probes),
                       context.err);
    }
    switch (options.mode) {
    case ProgramOptions::Mode::help:
        return written(out, usageText, context.err);
    case ProgramOptions::Mode::version:
        return written(out, std::string("corridex ") + corridexVersion + "\n", context.err);
    case ProgramOptions::Mode::report:
    case ProgramOptions::Mode::json: {
        const ScanReport report = scan(context);
        if (stopped() != 0) {
            return 128 + stopped();
        }
        return written(out,
                       options.mode == ProgramOptions::Mode::json ? reportJson(report)
                                                                  : reportText(report),
                       context.err);
    }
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
    ReportWriter out(context.out);
    const StopSignals signals(*context.source.cancellation);
    const ScanReport report = scan(context);
    if (StopSignals::received() != 0) {
        return 128 + StopSignals::received();
    }
    return written(out, reportText(report), context.err);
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
