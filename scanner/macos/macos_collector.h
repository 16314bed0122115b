// The Mac's collector: networksetup, route, scutil and ifconfig, run through
// the runner and read. It runs wherever the runner answers, so it is built
// on every system: tests feed it recorded output, and the kernel's routes
// when they ask for them.
#pragma once

#include "scanner/command_runner.h"
#include "scanner/fact_collector.h"
#include "scanner/scan_pipeline.h"
#include "system/link_snapshot.h"
#include "system/value_or_reason.h"

#include <functional>
#include <memory>
#include <vector>

namespace corridex {

std::shared_ptr<const FactCollector> macosCollector();
// The same, with the kernel's default routes of both families read by
// routes (the Mac's routing table) for NetworkFacts::kernelDefaultRoute.
using KernelRoutes = std::function<ValueOrReason<std::vector<DefaultRouteRecord>>()>;
std::shared_ptr<const FactCollector> macosCollector(KernelRoutes routes);

// A scan with the Mac's tools.
ScanReport runScan(const CommandRunner& run = systemCommandRunner(),
                   const WallClock& now = std::chrono::system_clock::now,
                   const StampFormat& format = {});

} // namespace corridex
