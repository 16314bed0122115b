// The program's command line, read into what it asks for.
#pragma once

#include "system/value_or_reason.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corridex {

struct ProgramOptions {
    enum class Mode { window, menuBar, report, json, help, version };
    Mode mode = Mode::window;
    bool watch = false; // with report or json: a scan after each network change
    bool probe = false; // with report or json: path quality probes after the scan
    std::vector<std::string> probeTargets; // empty: the default targets
    // Between the probes that repeat by themselves (the menu bar, --watch
    // --probe).
    int probeIntervalSeconds = 60;
    std::string collector; // "macos" or "linux"; empty: the default
};

// A one-line reason the command line cannot be run, for exit status 2.
using OptionError = Reason;

// Every argument is read: each must be an option of ours (at most one of
// --menu-bar, --report, --json, --help (-h) and --version, and --watch and
// --probe only beside --report or --json) or, for the window and the menu
// bar alone, one of the toolkit's own ("-platform offscreen", "-style
// fusion").
ValueOrReason<ProgramOptions> parseOptions(const std::vector<std::string>& arguments);

inline constexpr int minProbeIntervalSeconds = 10;
inline constexpr int maxProbeIntervalSeconds = 86400;

// The text --help prints.
extern const char* const usageText;

} // namespace corridex
