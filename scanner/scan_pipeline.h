// One complete scan: the facts a collector gathers, the stamp and the seven
// cards that show them.
#pragma once

#include "scanner/command_runner.h"
#include "scanner/fact_collector.h"
#include "scanner/network_facts.h"
#include "scanner/scan_cards.h"
#include "scanner/scan_stamp.h"

#include <chrono>
#include <functional>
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

} // namespace corridex
