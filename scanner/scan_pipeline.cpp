#include "scan_pipeline.h"

#include "fact_reader.h"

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

ScanSource::ScanSource()
    : now(std::chrono::system_clock::now), cancellation(std::make_shared<Cancellation>()) {
    run = systemCommandRunner(defaultCommandTimeout, cancellation);
}

ScanSource::ScanSource(CommandRunner run, WallClock now, StampFormat format)
    : run(std::move(run)), now(std::move(now)), format(std::move(format)),
      cancellation(std::make_shared<Cancellation>()) {}

} // namespace corridex
