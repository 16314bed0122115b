#include "cli/option_table.h"

#include <algorithm>
#include <array>

namespace corridex {
namespace {

constexpr RunModes operator|(RunMode a, RunMode b) {
    return modeSet(a) | modeSet(b);
}
constexpr RunModes operator|(RunModes a, RunMode b) {
    return a | modeSet(b);
}

constexpr RunModes watches = RunMode::watch | RunMode::probedWatch;
constexpr RunModes probedScans = RunMode::probedScan | RunMode::probedWatch;
constexpr RunModes scans = watches | RunMode::scan | RunMode::probedScan;
constexpr RunModes everyMode = (modeSet(RunMode::tunnelTest) << 1U) - 1U;
// The tunnel's own options run it alone or, beside --menu-bar, start the
// menu bar with "Use all paths" on.
constexpr RunModes tunnels = RunMode::tunnel | RunMode::menuBar;
// The relay's options, which the test through it takes too.
constexpr RunModes relayModes = tunnels | RunMode::tunnelTest;

// A value of the tunnel's own, refused without --tunnel.
constexpr OptionRow tunnelValue(Option option, std::string_view name, bool repeatable = false,
                                RunModes modes = tunnels, std::string_view elsewhere = "--tunnel",
                                std::string_view value = "a value", std::string_view usage = {}) {
    return {.option = option,
            .name = name,
            .value = value,
            .repeatable = repeatable,
            .modes = modes,
            .elsewhere = elsewhere,
            .usage = usage};
}

// An option that chooses its mode, and which no other mode takes.
constexpr OptionRow choosing(Option option, std::string_view name, RunMode mode,
                             std::string_view usage, std::string_view alias = {}) {
    return {.option = option,
            .name = name,
            .alias = alias,
            .chooses = mode,
            .modes = modeSet(mode),
            .usage = usage};
}

// In the order of their lines in --help.
constexpr std::array rows = {
    choosing(Option::menuBar, "--menu-bar", RunMode::menuBar,
             "  --menu-bar run as a status item in the menu bar (the tray on Linux) that\n"
             "             scans after each network change and probes the uplinks after\n"
             "             each scan and every interval; the window opens from its menu.\n"
             "             With --tunnel and the tunnel's options: \"Use all paths\" on\n"
             "             from the start, over that tunnel (nothing of it saved)\n"),
    OptionRow{.option = Option::report,
              .name = "--report",
              .chooses = RunMode::scan,
              .modes = scans,
              .usage = "  --report   run one scan and print it as text, then exit\n"},
    OptionRow{.option = Option::json,
              .name = "--json",
              .chooses = RunMode::scan,
              .modes = scans | RunMode::tunnel | RunMode::tunnelTest,
              .usage = "  --json     run one scan and print it as one JSON object, then exit\n"},
    OptionRow{.option = Option::watch,
              .name = "--watch",
              .modes = watches,
              .elsewhere = "--json or --report",
              .usage =
                  "  --watch    with --json or --report: print a scan now and another after\n"
                  "             each change of the network's interfaces, addresses or routes,\n"
                  "             until interrupted (JSON: one object per line)\n"},
    OptionRow{.option = Option::probe,
              .name = "--probe",
              .modes = probedScans,
              .elsewhere = "--json or --report",
              .usage = "  --probe    with --json or --report: after the scan, measure each uplink\n"
                       "             (Wi-Fi, Ethernet / tether, tunnels) by TCP connect time over\n"
                       "             that interface; this sends traffic. With --watch: a light\n"
                       "             probe after each scan and every interval, each on its line\n"},
    OptionRow{.option = Option::probeTarget,
              .name = "--probe-target",
              .value = "HOST:PORT",
              .repeatable = true,
              .modes = probedScans | RunMode::menuBar,
              .elsewhere = "--probe or --menu-bar",
              .usage = "  --probe-target HOST:PORT\n"
                       "             probe this target instead of 1.1.1.1:443 and 9.9.9.9:443\n"
                       "             (repeatable; IPv6 as [ADDRESS]:PORT)\n"},
    OptionRow{.option = Option::probeInterval,
              .name = "--probe-interval",
              .value = "SECONDS",
              .modes = RunMode::probedWatch | RunMode::menuBar,
              .elsewhere = "--menu-bar or --watch --probe",
              .usage = "  --probe-interval SECONDS\n"
                       "             with --menu-bar or --watch --probe: seconds between the\n"
                       "             probes that repeat by themselves (default 60, at least 10)\n"},
    OptionRow{.option = Option::collector,
              .name = "--collector",
              .value = "macos or linux",
              .modes = everyMode,
              .usage =
                  "  --collector macos|linux\n"
                  "             read the facts with the Mac's tools or from Linux's kernel and\n"
                  "             files (default: $CORRIDEX_COLLECTOR, else this system's own)\n"},
    OptionRow{.option = Option::tunnel,
              .name = "--tunnel",
              .chooses = RunMode::tunnel,
              .modes = tunnels,
              .usage =
                  "  --tunnel   serve a local SOCKS 5 and HTTP CONNECT proxy on loopback that\n"
                  "             carries each connection to the relay, an HTTPS proxy, over TLS\n"
                  "             verified against --relay-ca (a CA file, or system: the system's\n"
                  "             trusted CAs), logging in as --relay-user with the\n"
                  "             password from $CORRIDEX_RELAY_PASSWORD or --relay-password-file\n"
                  "             (readable by its owner alone). spread (the default) sends each\n"
                  "             connection by one usable uplink (the scan's, or each --uplink);\n"
                  "             mptcp (Linux) makes each one MPTCP, a subflow per uplink. At most\n"
                  "             --max-connections (1024) at once; --warm (2) relay connections\n"
                  "             per uplink are kept ready. --uplink IF:backup takes connections\n"
                  "             only while no other is up (a phone's tether starts so), IF:never\n"
                  "             none. With --local-user and --local-password-file, local\n"
                  "             clients must log in (SOCKS 5's username/password, HTTP's\n"
                  "             Proxy-Authorization). Reports once a second (--json: one object\n"
                  "             per line) until interrupted\n"},
    tunnelValue(Option::relay, "--relay", false, relayModes),
    tunnelValue(Option::relayCa, "--relay-ca", false, relayModes),
    tunnelValue(Option::relayUser, "--relay-user", false, relayModes),
    tunnelValue(Option::relayPasswordFile, "--relay-password-file", false, relayModes),
    tunnelValue(Option::localUser, "--local-user"),
    tunnelValue(Option::localPasswordFile, "--local-password-file"),
    tunnelValue(Option::listen, "--listen"),
    tunnelValue(Option::tunnelMode, "--mode"),
    tunnelValue(Option::uplink, "--uplink", true, relayModes),
    tunnelValue(Option::maxConnections, "--max-connections"),
    tunnelValue(Option::warm, "--warm"),
    tunnelValue(Option::cap, "--cap", true, tunnels, "--tunnel", "INTERFACE:SIZE",
                "  --cap INTERFACE:SIZE\n"
                "             with --tunnel (spread mode): at most SIZE (500MB, 2GB, 1TB;\n"
                "             both directions) by that uplink in each period, counted\n"
                "             across restarts; a notice at 75 %, and at 100 % it takes no\n"
                "             new connections (those open finish) until the period ends\n"),
    tunnelValue(Option::capPeriod, "--cap-period", false, tunnels, "--tunnel", "day or month[:DAY]",
                "  --cap-period day|month[:DAY]\n"
                "             the caps' period by the local calendar: a day, or a month\n"
                "             from DAY (1 to 31, default 1; a shorter month's last day)\n"),
    choosing(Option::tunnelTest, "--tunnel-test", RunMode::tunnelTest,
             "  --tunnel-test\n"
             "             with --tunnel's --relay, --relay-ca, --relay-user, the password\n"
             "             and --uplink: measure the paths through the relay, a few seconds\n"
             "             each and 30 s at most: each uplink's round trip, download and\n"
             "             upload alone and whether MPTCP survives its path, then spread\n"
             "             mode's many connections and one MPTCP connection (Linux); then\n"
             "             which mode gives what and which uplink holds the others back\n"
             "             (--json: one object). Its bytes come from --test-url\n"
             "             (http://127.0.0.1:3139/corridex-test, the target scripts/relay.sh\n"
             "             starts beside squid)\n"),
    tunnelValue(Option::testUrl, "--test-url", false, modeSet(RunMode::tunnelTest),
                "--tunnel-test"),
    choosing(Option::help, "--help", RunMode::help, "  --help     show this text\n", "-h"),
    choosing(Option::version, "--version", RunMode::version, "  --version  print the version\n"),
};

constexpr std::string_view synopsis =
    "Usage: corridex [--report | --json] [--watch] [--probe [--probe-target HOST:PORT]...]\n"
    "                [--probe-interval SECONDS] [--collector macos|linux]\n"
    "       corridex --menu-bar [--probe-target HOST:PORT]... [--probe-interval SECONDS]\n"
    "                [--tunnel TUNNEL-OPTIONS]\n"
    "       corridex --tunnel --relay HOST:PORT --relay-ca FILE|system --relay-user NAME\n"
    "                [--relay-password-file FILE] [--listen 127.0.0.1:1080]\n"
    "                [--mode spread|mptcp] [--uplink INTERFACE[:backup|:never]]...\n"
    "                [--max-connections N] [--warm N] [--cap INTERFACE:SIZE]...\n"
    "                [--cap-period day|month[:DAY]] [--json]\n"
    "       corridex --tunnel-test --relay HOST:PORT --relay-ca FILE|system --relay-user NAME\n"
    "                [--relay-password-file FILE] [--uplink INTERFACE]... [--test-url URL]\n"
    "                [--json]\n"
    "       corridex --help | --version\n"
    "\n";

// Whose network it reports: the system it is built for.
#if defined(__linux__)
constexpr std::string_view whose = "this computer's";
#else
constexpr std::string_view whose = "this Mac's";
#endif

constexpr std::string_view facts =
    " network set-up: active interfaces, the default route,\n"
    "Wi-Fi power, tunnels, Ethernet candidates, DNS resolvers, hardware ports.\n"
    "\n";

constexpr std::string_view closing =
    "\n"
    "Without options the program opens its window; on a machine without a\n"
    "display it prints the text report instead.\n";

} // namespace

const OptionRow* optionNamed(std::string_view argument) {
    const auto* found = std::find_if(rows.begin(), rows.end(), [&](const OptionRow& row) {
        return argument == row.name || (!row.alias.empty() && argument == row.alias);
    });
    return found == rows.end() ? nullptr : &*found;
}

// QGuiApplication's, QApplication's and X11's "-display" and "-geometry";
// the Mac's launcher may add "-psn_…".
std::optional<bool> toolkitOption(std::string_view argument) {
    static constexpr std::array<std::string_view, 18> withValue = {
        "-platform",      "-platformpluginpath",
        "-platformtheme", "-plugin",
        "-qmljsdebugger", "-qwindowgeometry",
        "-qwindowicon",   "-qwindowtitle",
        "-session",       "-style",
        "-stylesheet",    "-display",
        "-geometry",      "-title",
        "-name",          "-visual",
        "-ncols",         "-cmap"};
    static constexpr std::array<std::string_view, 5> alone = {"-reverse", "-widgetcount", "-nograb",
                                                              "-dograb", "-sync"};
    if (std::find(withValue.begin(), withValue.end(), argument) != withValue.end()) {
        return true;
    }
    if (std::find(alone.begin(), alone.end(), argument) != alone.end() ||
        argument.starts_with("-psn_")) {
        return false;
    }
    return std::nullopt;
}

std::string usageText() {
    std::string text(synopsis);
    text.append("Reports ").append(whose).append(facts);
    for (const OptionRow& row : rows) {
        text.append(row.usage);
    }
    return text.append(closing);
}

} // namespace corridex
