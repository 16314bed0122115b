#include "cli/program_options.h"

#include <algorithm>
#include <string_view>

namespace corridex {

const char* const usageText =
    "Usage: corridex [--report | --json] [--watch | --probe [--probe-target HOST:PORT]...]\n"
    "                [--collector macos|linux]\n"
    "       corridex --help | --version\n"
    "\n"
    "Reports this Mac's network set-up: active interfaces, the default route,\n"
    "Wi-Fi power, tunnels, Ethernet candidates, DNS resolvers, hardware ports.\n"
    "\n"
    "  --report   run one scan and print it as text, then exit\n"
    "  --json     run one scan and print it as one JSON object, then exit\n"
    "  --watch    with --json or --report: print a scan now and another after\n"
    "             each change of the network's interfaces, addresses or routes,\n"
    "             until interrupted (JSON: one object per line)\n"
    "  --probe    with --json or --report: after the scan, measure each uplink\n"
    "             (Wi-Fi, Ethernet / tether, tunnels) by TCP connect time over\n"
    "             that interface; this sends traffic\n"
    "  --probe-target HOST:PORT\n"
    "             probe this target instead of 1.1.1.1:443 and 9.9.9.9:443\n"
    "             (repeatable; IPv6 as [ADDRESS]:PORT)\n"
    "  --collector macos|linux\n"
    "             read the facts with the Mac's tools or from Linux's kernel and\n"
    "             files (default: $CORRIDEX_COLLECTOR, else this system's own)\n"
    "  --help     show this text\n"
    "  --version  print the version\n"
    "\n"
    "Without options the program opens its window; on a machine without a\n"
    "display it prints the text report instead.\n";

namespace {

std::optional<ProgramOptions::Mode> modeNamed(const std::string& argument) {
    if (argument == "--report") {
        return ProgramOptions::Mode::report;
    }
    if (argument == "--json") {
        return ProgramOptions::Mode::json;
    }
    if (argument == "--help" || argument == "-h") {
        return ProgramOptions::Mode::help;
    }
    if (argument == "--version") {
        return ProgramOptions::Mode::version;
    }
    return std::nullopt;
}

// The window toolkit's own options (QGuiApplication, QApplication and X11's
// "-display" and "-geometry"), each with whether it takes a value; the Mac's
// launcher may add "-psn_…".
std::optional<bool> toolkitOption(const std::string& argument) {
    static const char* const withValue[] = {"-platform",      "-platformpluginpath",
                                            "-platformtheme", "-plugin",
                                            "-qmljsdebugger", "-qwindowgeometry",
                                            "-qwindowicon",   "-qwindowtitle",
                                            "-session",       "-style",
                                            "-stylesheet",    "-display",
                                            "-geometry",      "-title",
                                            "-name",          "-visual",
                                            "-ncols",         "-cmap"};
    static const char* const alone[] = {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"};
    for (const char* option : withValue) {
        if (argument == option) {
            return true;
        }
    }
    for (const char* option : alone) {
        if (argument == option) {
            return false;
        }
    }
    if (argument.starts_with("-psn_")) {
        return false;
    }
    return std::nullopt;
}

} // namespace

ValueOrReason<ProgramOptions> parseOptions(const std::vector<std::string>& arguments) {
    ProgramOptions options;
    std::string chosenMode;
    std::string toolkitArgument; // the first of the window's own
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (const std::optional<bool> takesValue = toolkitOption(argument)) {
            if (*takesValue && ++i >= arguments.size()) {
                return OptionError{argument + " needs a value"};
            }
            if (toolkitArgument.empty()) {
                toolkitArgument = argument;
            }
            continue;
        }
        if (argument == "--collector") {
            if (i + 1 >= arguments.size()) {
                return OptionError{"--collector needs macos or linux"};
            }
            if (!options.collector.empty()) {
                return OptionError{"--collector given twice"};
            }
            options.collector = arguments[++i];
            if (options.collector != "macos" && options.collector != "linux") {
                return OptionError{"unknown collector " + options.collector + " (macos or linux)"};
            }
            continue;
        }
        if (argument == "--probe-target") {
            if (i + 1 >= arguments.size()) {
                return OptionError{"--probe-target needs HOST:PORT"};
            }
            options.probeTargets.push_back(arguments[++i]);
            continue;
        }
        if (std::find(seen.begin(), seen.end(), argument) != seen.end()) {
            return OptionError{argument + " given twice"};
        }
        seen.push_back(argument);
        if (argument == "--watch") {
            options.watch = true;
            continue;
        }
        if (argument == "--probe") {
            options.probe = true;
            continue;
        }
        const std::optional<ProgramOptions::Mode> mode = modeNamed(argument);
        if (!mode) {
            return OptionError{"unknown option " + argument + " (see corridex --help)"};
        }
        if (!chosenMode.empty()) {
            std::string message = chosenMode;
            message.append(" and ").append(argument).append(" cannot be combined");
            return OptionError{message};
        }
        chosenMode = argument;
        options.mode = *mode;
    }
    const bool printsScans =
        options.mode == ProgramOptions::Mode::report || options.mode == ProgramOptions::Mode::json;
    for (const char* modifier : {"--watch", "--probe"}) {
        const bool given = std::find(seen.begin(), seen.end(), modifier) != seen.end();
        if (given && !printsScans) {
            return OptionError{chosenMode.empty()
                                   ? std::string(modifier) + " needs --json or --report"
                                   : std::string(modifier) + " and " + chosenMode +
                                         " cannot be combined"};
        }
    }
    if (options.watch && options.probe) {
        return OptionError{"--watch and --probe cannot be combined"};
    }
    if (!options.probeTargets.empty() && !options.probe) {
        return OptionError{"--probe-target needs --probe"};
    }
    if (!toolkitArgument.empty() && options.mode != ProgramOptions::Mode::window) {
        return OptionError{toolkitArgument + " is the window's and cannot be combined with " +
                           chosenMode};
    }
    return options;
}

} // namespace corridex
