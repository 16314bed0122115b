// The program without a window: the options that print and exit, and the
// text report shown when no display is there.
#pragma once

#include "cli/program_options.h"
#include "probe/path_probe.h"
#include "scanner/choice/collector_choice.h"
#include "scanner/choice/scan_source.h"
#include "system/route_monitor.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace corridex {

// What the window, or the menu bar, opens with.
struct WindowRequest {
    std::shared_ptr<const FactCollector> collector;
    bool menuBar = false;
    // As given, checked (usableProbeTargets); empty: the kept ones or the
    // defaults.
    std::vector<std::string> probeTargets;
    std::chrono::seconds probeInterval{60};
};

// Where a headless run gets its scan from and writes to; the program passes
// the system's, tests recorded output and files of their own.
struct HeadlessContext {
    ScanSource source{};
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    std::function<RouteMonitorOpening()> openMonitor = openRouteMonitor; // for --watch
    ProbeSettings probeSettings{};                                       // for --probe
    // The collector when --collector names none: its choice, or the reason
    // there is none. Unset: the source's own.
    std::function<ValueOrReason<std::shared_ptr<const FactCollector>>()> defaultCollector{};
    // The window (or the menu bar) as asked, to its exit status. Unset: the
    // command line returns nothing for the window to open.
    std::function<int(WindowRequest)> openWindow{};
    // Standard output or error was closed when the program started: nothing
    // printed can reach its reader, which is a write error.
    bool outputClosed = false;
};

// Runs a non-window mode; returns the exit status: 0, or 1 when the output
// could not be written (with one line on err saying why).
int runHeadless(const ProgramOptions& options, const HeadlessContext& context);

// The window's stand-in on a machine without a display: a line on err, then
// the text report.
int runWithoutDisplay(const HeadlessContext& context);

// From the arguments after the program's name to the exit status: an option
// error, or a collector that cannot be had, gives one line on err and 2.
// Empty when the window should open and the context has no openWindow.
std::optional<int> runCommandLine(const std::vector<std::string>& arguments,
                                  const HeadlessContext& context);

} // namespace corridex
