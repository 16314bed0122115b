#include "scan_pipeline.h"

#include "fact_reader.h"

#include <variant>

namespace corridex {

ScanReport runScan(const CommandRunner& run, const WallClock& now, const StampFormat& format) {
    ScanReport report;
    report.stamp = stampText(now(), format);
    ScanOutputs outputs = collectOutputs(run);
    report.facts = readFacts(outputs);
    report.cards = presentCards(report.facts);
    report.commands = std::move(outputs.commands);
    return report;
}

namespace {

std::function<ProbeReport(const std::vector<Uplink>&, ProbeProgress&)>
defaultProbe(const std::shared_ptr<Cancellation>& cancellation) {
    return [cancellation](const std::vector<Uplink>& uplinks, ProbeProgress& progress) {
        std::vector<ProbeTarget> targets;
        for (const std::string& text : defaultProbeTargets()) {
            const auto resolved = resolveProbeTarget(text); // numeric: nothing is sent
            if (const auto* target = std::get_if<ProbeTarget>(&resolved)) {
                targets.push_back(*target);
            }
        }
        return probeAll(uplinks, targets, {}, cancellation.get(), &progress);
    };
}

} // namespace

ScanSource::ScanSource()
    : now(std::chrono::system_clock::now), cancellation(std::make_shared<Cancellation>()),
      probe(defaultProbe(cancellation)) {
    run = systemCommandRunner(defaultCommandTimeout, cancellation);
}

ScanSource::ScanSource(CommandRunner run, WallClock now, StampFormat format)
    : run(std::move(run)), now(std::move(now)), format(std::move(format)),
      cancellation(std::make_shared<Cancellation>()), probe(defaultProbe(cancellation)) {}

} // namespace corridex
