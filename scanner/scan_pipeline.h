// One complete scan: the commands' outputs, the facts read from them, the
// stamp and the seven cards that show them.
#pragma once

#include "command_runner.h"
#include "network_facts.h"
#include "path_probe.h"
#include "scan_cards.h"
#include "scan_outputs.h"
#include "scan_stamp.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corridex {

struct ScanReport {
    std::string stamp; // "Scan: " and the local time the scan started
    std::vector<Card> cards{};
    NetworkFacts facts{};
    std::vector<CommandRecord> commands{}; // in the fixed order
    std::optional<ProbeReport> probes{};   // when path probes were asked for
};

using WallClock = std::function<std::chrono::system_clock::time_point()>;

// Collects, reads and presents one scan; the stamp is taken from now before
// the first command starts.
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

    [[nodiscard]] ScanReport scan() const { return runScan(run, now, format); }

    CommandRunner run;
    WallClock now;
    StampFormat format;
    std::shared_ptr<Cancellation> cancellation;
    // Measures the uplinks, counting its attempts in the progress; by
    // default with the default targets and settings, ending at once on
    // cancellation. Tests give recorded results.
    std::function<ProbeReport(const std::vector<Uplink>&, ProbeProgress&)> probe;
};

} // namespace corridex
