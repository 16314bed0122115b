#include "cli/headless_run.h"

#include "cli/report_writer.h"
#include "cli/stop_signals.h"
#include "cli/tunnel_run.h"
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
    const bool json = options.mode == ProgramOptions::Mode::json;
    if (options.probe) {
        // Every target must parse, resolve and lie beyond this host before
        // anything is sent.
        auto chosen = usableProbeTargets(options.probeTargets);
        if (const auto* refused = std::get_if<Reason>(&chosen)) {
            ReportWriter(context.err).write("corridex: cannot probe " + refused->message + "\n");
            return 2;
        }
        const auto& targets = std::get<std::vector<ProbeTarget>>(chosen);
        if (options.watch) {
            return runWatch(options, context, targets);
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
    if (options.watch) {
        return runWatch(options, context);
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
    case ProgramOptions::Mode::menuBar:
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
    if (asksForTunnel(arguments)) {
        const auto tunnel = parseTunnelOptions(arguments);
        if (const auto* error = std::get_if<Reason>(&tunnel)) {
            ReportWriter(context.err).write("corridex: " + error->message + "\n");
            return 2;
        }
        HeadlessContext chosen = context;
        if (context.defaultCollector) {
            auto found = context.defaultCollector();
            if (auto* collector = std::get_if<std::shared_ptr<const FactCollector>>(&found)) {
                chosen.source.collector = std::move(*collector);
            }
        }
        return runTunnel(std::get<TunnelOptions>(tunnel), chosen);
    }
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
    if (options.mode == ProgramOptions::Mode::window ||
        options.mode == ProgramOptions::Mode::menuBar) {
        WindowRequest request{chosen.source.collector,
                              options.mode == ProgramOptions::Mode::menuBar,
                              {},
                              std::chrono::seconds(options.probeIntervalSeconds)};
        if (request.menuBar) {
            auto targets = usableProbeTargets(options.probeTargets);
            if (const auto* refused = std::get_if<Reason>(&targets)) {
                ReportWriter(context.err)
                    .write("corridex: cannot probe " + refused->message + "\n");
                return 2;
            }
            request.probeTargets = options.probeTargets;
        }
        if (!context.openWindow) {
            return std::nullopt;
        }
        return context.openWindow(std::move(request));
    }
    return runHeadless(options, chosen);
}

} // namespace corridex
