// The modes the command line runs without a window: one scan (probed or not),
// the watch, the tunnel, --help and --version; and the text report shown
// when no display is there for the window.
#pragma once

#include "cli/command_line.h"
#include "probe/path_probe.h"
#include "scanner/choice/collector_choice.h"
#include "scanner/choice/scan_source.h"
#include "system/route_monitor.h"

#include <cstdio>
#include <functional>

namespace corridex {

// Where a headless run gets its scan from and writes to; the program passes
// the system's with the command line's collector, tests recorded output and
// files of their own.
struct HeadlessContext {
    ScanSource source{};
    std::FILE* out = stdout;
    std::FILE* err = stderr;
    std::function<RouteMonitorOpening()> openMonitor = openRouteMonitor; // for --watch
    ProbeSettings probeSettings{};                                       // for --probe
    // Standard output or error was closed when the program started: nothing
    // printed can reach its reader, which is a write error.
    bool outputClosed = false;
};

// Each returns the exit status: 0, or 1 when the output could not be written
// (with one line on err saying why); a stop signal during a one-shot scan
// ends it with 128 + the signal's number. The watch's and the tunnel's are
// runWatch's and runTunnel's.
int runHeadless(const ScanRequest& request, const HeadlessContext& context);
int runHeadless(const WatchRequest& request, const HeadlessContext& context);
int runHeadless(const TunnelOptions& request, const HeadlessContext& context);
int runHeadless(const HelpRequest& request, const HeadlessContext& context);
int runHeadless(const VersionRequest& request, const HeadlessContext& context);

// The window's stand-in on a machine without a display: a line on err, then
// the text report.
int runWithoutDisplay(const HeadlessContext& context);

} // namespace corridex
