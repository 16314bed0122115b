// The program's command line, read once into what it asks for: one mode with
// its settings, and the collector every scan of it uses. main/ runs the
// window and the menu bar, cli/ the other modes (cli/headless_run.h).
#pragma once

#include "cli/tunnel_options.h"
#include "probe/probe_target.h"
#include "scanner/choice/collector_choice.h"
#include "system/value_or_reason.h"

#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corridex {

inline constexpr int minProbeIntervalSeconds = 10;
inline constexpr int maxProbeIntervalSeconds = 86400;

// The window, or with --menu-bar the status item.
struct WindowRequest {
    bool menuBar = false;
    // As given, checked (usableProbeTargets); empty: the kept ones or the
    // defaults.
    std::vector<std::string> probeTargets;
    std::chrono::seconds probeInterval{60};
    // --menu-bar --tunnel …: "Use all paths" on from the start, with these
    // settings for this run (the password as --tunnel reads it).
    std::optional<TunnelOptions> tunnel;
};

// --report or --json: one scan, with --probe its uplinks probed after it.
struct ScanRequest {
    bool json = false;
    bool probe = false;
    std::vector<ProbeTarget> probeTargets; // with probe: checked, or the defaults
};

// --watch: a scan now and after each network change; with --probe a light
// probe after each scan and every interval.
struct WatchRequest : ScanRequest {
    std::chrono::seconds probeInterval{60};
};

struct HelpRequest {};
struct VersionRequest {};

using ModeRequest = std::variant<WindowRequest, ScanRequest, WatchRequest, TunnelOptions,
                                 HelpRequest, VersionRequest>;

struct CommandLine {
    ModeRequest mode;
    // --collector's, else the one CORRIDEX_COLLECTOR names, else this
    // system's own.
    std::shared_ptr<const FactCollector> collector;
};

// From the arguments after the program's name and CORRIDEX_COLLECTOR's value
// (null when unset). Every argument must be an option the mode takes (the
// option table), or for the window and the menu bar one of the toolkit's own
// ("-platform offscreen", "-style fusion"); the probe targets must be usable
// and the collector known. Otherwise the one-line reason, for exit status 2.
ValueOrReason<CommandLine> readCommandLine(const std::vector<std::string>& arguments,
                                           const char* collectorVariable);

// Says why the command line was refused, in one line on err; 2.
int refusedCommandLine(const Reason& reason, std::FILE* err);

} // namespace corridex
