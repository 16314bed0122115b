// The Mac's collector: networksetup, route, scutil and ifconfig, run through
// the runner and read. It runs wherever the runner answers, so it is built
// on every system: tests feed it recorded output.
#pragma once

#include "scanner/command_runner.h"
#include "scanner/fact_collector.h"
#include "scanner/scan_pipeline.h"

#include <memory>

namespace corridex {

std::shared_ptr<const FactCollector> macosCollector();

// A scan with the Mac's tools.
ScanReport runScan(const CommandRunner& run = systemCommandRunner(),
                   const WallClock& now = std::chrono::system_clock::now,
                   const StampFormat& format = {});

} // namespace corridex
