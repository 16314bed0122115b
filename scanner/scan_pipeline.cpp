#include "scanner/scan_pipeline.h"

#include <future>

namespace corridex {

ScanReport runScan(const FactCollector& collector, const CommandRunner& run, const WallClock& now,
                   const StampFormat& format) {
    ScanReport report;
    // The stamp's text (ICU's locale data, calendar and zone: about a
    // millisecond, as long as a tool takes) is made beside the commands
    // rather than before them; where no thread can be had, when it is asked.
    const std::chrono::system_clock::time_point started = now();
    std::future<std::string> stamp =
        std::async(std::launch::async | std::launch::deferred,
                   [started, &format] { return stampText(started, format); });
    CollectedFacts collected = collector.collect(run);
    report.stamp = stamp.get();
    report.facts = std::move(collected.facts);
    report.cards = presentCards(report.facts);
    report.commands = std::move(collected.commands);
    return report;
}

} // namespace corridex
