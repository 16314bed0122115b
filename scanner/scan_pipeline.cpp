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

} // namespace corridex
