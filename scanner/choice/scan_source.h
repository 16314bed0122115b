// Everything a scan is made from, and the switch that stops it.
#pragma once

#include "scanner/command_runner.h"
#include "scanner/fact_collector.h"
#include "scanner/macos/macos_collector.h"
#include "scanner/scan_pipeline.h"
#include "scanner/scan_stamp.h"
#include "system/cancellation.h"

#include <chrono>
#include <memory>

namespace corridex {

// The default runs the system's commands, each of which ends at once when
// cancellation is set, through the Mac's collector; the program sets the
// collector it chose, tests give a runner that answers from recorded output.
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
