// Where a scan's facts come from: one collector per system's tools, behind
// one interface. The macOS collector runs the five tools through the runner
// and reads their output; another system's collector may read the kernel and
// files instead and run nothing.
#pragma once

#include "scanner/command_runner.h"
#include "scanner/network_facts.h"
#include "scanner/scan_outputs.h"
#include "system/link_snapshot.h"
#include "system/value_or_reason.h"

#include <functional>

#include <memory>
#include <string>
#include <vector>

namespace corridex {

// The facts, and each command run for them in its fixed order.
struct CollectedFacts {
    NetworkFacts facts;
    std::vector<CommandRecord> commands;
};

class FactCollector {
  public:
    FactCollector() = default;
    FactCollector(const FactCollector&) = delete;
    FactCollector& operator=(const FactCollector&) = delete;
    virtual ~FactCollector() = default;

    // Runs on the scan's worker thread; may call run from several threads
    // at once.
    [[nodiscard]] virtual CollectedFacts collect(const CommandRunner& run) const = 0;
    // Whose facts it collects.
    [[nodiscard]] virtual FactSystem system() const = 0;
};

// networksetup, route, scutil and ifconfig, read by readFacts.
std::shared_ptr<const FactCollector> macosCollector();
// The same, with the kernel's default routes of both families read by
// routes (the Mac's routing table) for NetworkFacts::kernelDefaultRoute.
using KernelRoutes = std::function<ValueOrReason<std::vector<DefaultRouteRecord>>()>;
std::shared_ptr<const FactCollector> macosCollector(KernelRoutes routes);

// The collector --collector names ("macos" or "linux"), or nothing for
// another name.
std::shared_ptr<const FactCollector> collectorNamed(const std::string& name);

// The program's default: CORRIDEX_COLLECTOR's value when it is set (the
// lookup gives it), else the system the program runs on; or the reason the
// value names no collector.
ValueOrReason<std::shared_ptr<const FactCollector>> defaultCollector(const char* environmentValue);

} // namespace corridex
