// Every option of the command line, once: its spelling, the value it takes,
// the modes that take it, how it is refused elsewhere, and its lines in
// --help. Reading the arguments, refusing them and the usage all come from
// this table.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corridex {

// What the command line asks for. --report and --json are a scan; --watch
// and --probe make it one of four, since they decide which options it takes.
enum class RunMode {
    window,
    menuBar,
    scan,
    probedScan,
    watch,
    probedWatch,
    help,
    version,
    tunnel,
    tunnelTest,
};

// A set of modes.
using RunModes = unsigned;

constexpr RunModes modeSet(RunMode mode) {
    return 1U << static_cast<unsigned>(mode);
}

constexpr bool takes(RunModes modes, RunMode mode) {
    return (modes & modeSet(mode)) != 0;
}

enum class Option {
    menuBar,
    report,
    json,
    watch,
    probe,
    probeTarget,
    probeInterval,
    collector,
    tunnel,
    relay,
    relayCa,
    relayUser,
    relayPasswordFile,
    localUser,
    localPasswordFile,
    listen,
    tunnelMode,
    uplink,
    maxConnections,
    warm,
    cap,
    capPeriod,
    tunnelTest,
    testUrl,
    help,
    version,
};

struct OptionRow {
    Option option;
    std::string_view name;
    std::string_view alias{}; // "-h"
    // What "--x needs …" asks for when the value is missing; empty: a flag.
    std::string_view value{};
    bool repeatable = false;
    // The mode it chooses (--report, --menu-bar, --tunnel, …); at most one
    // such option, except --json beside --tunnel, where it is the tunnel's.
    std::optional<RunMode> chooses{};
    RunModes modes = 0; // the modes that take it
    // Where it is not taken: "--x needs …"; empty (and for a flag given
    // beside a mode's option): "--x and --mode cannot be combined".
    std::string_view elsewhere{};
    std::string_view usage{}; // its lines in --help; the tunnel's are in --tunnel's
};

// The row of an argument spelled as its name or alias; null for none.
const OptionRow* optionNamed(std::string_view argument);

// The window toolkit's own options, which the window and the menu bar take
// as they are: whether the argument is one, and whether it takes a value.
std::optional<bool> toolkitOption(std::string_view argument);

// The text --help prints.
std::string usageText();

} // namespace corridex
