// One complete scan: the facts a collector gathers, the stamp and the seven
// cards that show them.
#pragma once

#include "scanner/command_runner.h"
#include "scanner/fact_collector.h"
#include "scanner/network_facts.h"
#include "scanner/scan_cards.h"
#include "scanner/scan_outputs.h"
#include "scanner/scan_stamp.h"
#include "system/cancellation.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corridex {

struct ScanReport {
    std::string stamp; // "Scan: " and the local time the scan started
    std::vector<Card> cards{};
    NetworkFacts facts{};
    std::vector<CommandRecord> commands{}; // in the fixed order
};

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Collects, reads and presents one scan; the stamp is taken from now before
// the first command starts.
ScanReport runScan(const FactCollector& collector, const CommandRunner& run,
                   const WallClock& now = std::chrono::system_clock::now,
                   const StampFormat& format = {});
// The same with the macOS tools.
ScanReport runScan(const CommandRunner& run = systemCommandRunner(),
                   const WallClock& now = std::chrono::system_clock::now,
                   const StampFormat& format = {});

// Everything a scan is made from, and the switch that stops it. The default
// runs the system's commands, each of which ends at once when cancellation is
// set; tests give a runner that answers from recorded output.
struct ScanSource {
    ScanSource();
    explicit ScanSource(CommandRunner run, WallClock now = std::chrono::system_clock::now,
                        StampFormat format = {});

    [[nodiscard]] ScanReport scan() const { return runScan(*collector, run, now, format); }

    CommandRunner run;
    WallClock now;
    StampFormat format;
    std::shared_ptr<const FactCollector> collector = macosCollector();
    std::shared_ptr<Cancellation> cancellation;
};

} // namespace corridex
