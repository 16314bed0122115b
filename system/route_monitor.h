// Tells when the kernel's interfaces, addresses or routes change: a plain
// descriptor, readable when change messages are waiting, that a window
// watches with its event loop and a headless loop with poll(). Each system
// has its own implementation: rtnetlink on Linux, a PF_ROUTE socket on macOS.
#pragma once

#include "system/value_or_reason.h"

#include <cstddef>
#include <memory>
#include <string>

namespace corridex {

class RouteMonitor {
  public:
    RouteMonitor() = default;
    RouteMonitor(const RouteMonitor&) = delete;
    RouteMonitor& operator=(const RouteMonitor&) = delete;
    virtual ~RouteMonitor() = default;

    [[nodiscard]] virtual int descriptor() const = 0;
    // Reads every message waiting, without blocking; returns how many of them
    // report a change. Messages lost to a full socket buffer count as one.
    virtual std::size_t drainChanges() = 0;
};

// A monitor, or the system's reason why none could be opened.
using RouteMonitorOpening = ValueOrReason<std::unique_ptr<RouteMonitor>>;

// Opens this system's monitor.
RouteMonitorOpening openRouteMonitor();

} // namespace corridex
