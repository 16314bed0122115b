#include "scanner/scan_pipeline.h"

namespace corridex {

ScanReport runScan(const FactCollector& collector, const CommandRunner& run, const WallClock& now,
                   const StampFormat& format) {
    ScanReport report;
    report.stamp = stampText(now(), format);
    CollectedFacts collected = collector.collect(run);
    report.facts = std::move(collected.facts);
    report.cards = presentCards(report.facts);
    report.commands = std::move(collected.commands);
    return report;
}

ScanReport runScan(const CommandRunner& run, const WallClock& now, const StampFormat& format) {
    return runScan(*macosCollector(), run, now, format);
}

ScanSource::ScanSource()
    : now(std::chrono::system_clock::now), cancellation(std::make_shared<Cancellation>()) {
    run = systemCommandRunner(defaultCommandTimeout, cancellation);
}

ScanSource::ScanSource(CommandRunner run, WallClock now, StampFormat format)
    : run(std::move(run)), now(std::move(now)), format(std::move(format)),
      cancellation(std::make_shared<Cancellation>()) {}

} // namespace corridex
