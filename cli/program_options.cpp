#include "cli/program_options.h"

#include "cli/whole_number.h"

#include <algorithm>
#include <string_view>

namespace corridex {

const char* const usageText =
    "Usage: corridex [--report | --json] [--watch] [--probe [--probe-target HOST:PORT]...]\n"
    "                [--probe-interval SECONDS] [--collector macos|linux]\n"
    "       corridex --menu-bar [--probe-target HOST:PORT]... [--probe-interval SECONDS]\n"
    "       corridex --tunnel --relay HOST:PORT --relay-ca FILE --relay-user NAME\n"
    "                [--relay-password-file FILE] [--listen 127.0.0.1:1080]\n"
    "                [--mode spread|mptcp] [--uplink INTERFACE]... [--max-connections N]\n"
    "                [--warm N] [--json]\n"
    "       corridex --help | --version\n"
    "\n"
    "Reports this Mac's network set-up: active interfaces, the default route,\n"
    "Wi-Fi power, tunnels, Ethernet candidates, DNS resolvers, hardware ports.\n"
    "\n"
    "  --menu-bar run as a status item in the menu bar (the tray on Linux) that\n"
    "             scans after each network change and probes the uplinks after\n"
    "             each scan and every interval; the window opens from its menu\n"
    "  --report   run one scan and print it as text, then exit\n"
    "  --json     run one scan and print it as one JSON object, then exit\n"
    "  --watch    with --json or --report: print a scan now and another after\n"
    "             each change of the network's interfaces, addresses or routes,\n"
    "             until interrupted (JSON: one object per line)\n"
    "  --probe    with --json or --report: after the scan, measure each uplink\n"
    "             (Wi-Fi, Ethernet / tether, tunnels) by TCP connect time over\n"
    "             that interface; this sends traffic. With --watch: a light\n"
    "             probe after each scan and every interval, each on its line\n"
    "  --probe-target HOST:PORT\n"
    "             probe this target instead of 1.1.1.1:443 and 9.9.9.9:443\n"
    "             (repeatable; IPv6 as [ADDRESS]:PORT)\n"
    "  --probe-interval SECONDS\n"
    "             with --menu-bar or --watch --probe: seconds between the\n"
    "             probes that repeat by themselves (default 60, at least 10)\n"
    "  --collector macos|linux\n"
    "             read the facts with the Mac's tools or from Linux's kernel and\n"
    "             files (default: $CORRIDEX_COLLECTOR, else this system's own)\n"
    "  --tunnel   serve a local SOCKS 5 and HTTP CONNECT proxy on loopback that\n"
    "             carries each connection to the relay, an HTTPS proxy, over TLS\n"
    "             verified against --relay-ca, logging in as --relay-user with the\n"
    "             password from $CORRIDEX_RELAY_PASSWORD or --relay-password-file\n"
    "             (readable by its owner alone). spread (the default) sends each\n"
    "             connection by one usable uplink (the scan's, or each --uplink);\n"
    "             mptcp (Linux) makes each one MPTCP, a subflow per uplink. At most\n"
    "             --max-connections (1024) at once; --warm (2) relay connections\n"
    "             per uplink are kept ready. Reports once a second (--json: one\n"
    "             object per line) until interrupted\n"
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
    if (argument == "--menu-bar") {
        return ProgramOptions::Mode::menuBar;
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
        if (argument == "--probe-interval") {
            if (i + 1 >= arguments.size()) {
                return OptionError{"--probe-interval needs SECONDS"};
            }
            const std::string& value = arguments[++i];
            const auto seconds =
                wholeNumber(value, minProbeIntervalSeconds, maxProbeIntervalSeconds);
            if (!seconds) {
                return OptionError{"--probe-interval takes whole seconds from " +
                                   std::to_string(minProbeIntervalSeconds) + " to " +
                                   std::to_string(maxProbeIntervalSeconds) + ", not " + value};
            }
            options.probeIntervalSeconds = *seconds;
        }
        if (std::find(seen.begin(), seen.end(), argument) != seen.end()) {
            return OptionError{argument + " given twice"};
        }
        seen.push_back(argument);
        if (argument == "--probe-interval") {
            continue;
        }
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
    const bool menuBar = options.mode == ProgramOptions::Mode::menuBar;
    if (!options.probeTargets.empty() && !options.probe && !menuBar) {
        return OptionError{"--probe-target needs --probe or --menu-bar"};
    }
    const bool intervalGiven =
        std::find(seen.begin(), seen.end(), "--probe-interval") != seen.end();
    if (intervalGiven && !menuBar && !(options.watch && options.probe)) {
        return OptionError{"--probe-interval needs --menu-bar or --watch --probe"};
    }
    if (!toolkitArgument.empty() && options.mode != ProgramOptions::Mode::window && !menuBar) {
        return OptionError{toolkitArgument + " is the window's and cannot be combined with " +
                           chosenMode};
    }
    return options;
}

} // namespace corridex
