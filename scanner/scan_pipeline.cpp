#include "scanner/scan_pipeline.h"

#include "system/work_beside.h"

namespace corridex {

ScanReport runScan(const FactCollector& collector, const CommandRunner& run, const WallClock& now,
                   const StampFormat& format) {
    ScanReport report;
    // The stamp's text (ICU's locale data, calendar and zone: 0.6 to 0.9 ms,
    // as long as the tools take) is made beside the commands rather than
    // before them; where no thread can be had, when it is asked. In the
    // command line's program, ICU's allocations have a reserve behind them
    // under a memory limit (icu_reserve.h), since the commands' threads may
    // have taken the rest.
    const std::chrono::system_clock::time_point started = now();
    WorkBeside<std::string> stamp([started, &format] { return stampText(started, format); });
    CollectedFacts collected = collector.collect(run);
    report.stamp = stamp.get();
    report.facts = std::move(collected.facts);
    report.cards = presentCards(report.facts);
    report.commands = std::move(collected.commands);
    return report;
}

} // namespace corridex
