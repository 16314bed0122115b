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

} // namespace corridex
