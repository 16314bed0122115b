// The command line: each option's output and exit status, write errors, the
// no-display fallback, and the real program's handling of a closed output.
#include "cli/display_check.h"
#include "cli/headless_run.h"
#include "cli/terminal_width.h"
#include "cli/version.h"
#include "scanner/command_runner.h"
#include "system/signal_pipe.h"
#include "tests/support/command_line_run.h"
#include "tests/support/fixture_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace corridex {
namespace {

using testing::FakeMonitor;
using testing::FakeRunner;
using testing::runCommandLine;
using testing::ToolOutputs;
using testing::windowAsked;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string contentOf(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, file)) {
        text.append(buffer, got);
    }
    return text;
}

struct RunResult {
    std::optional<int> status;
    std::string out;
    std::string err;
};

RunResult runWith(const std::vector<std::string>& arguments, std::FILE* out = nullptr) {
    FakeRunner fake(ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    File outFile(std::tmpfile());
    File errFile(std::tmpfile());
    const HeadlessContext context{
        .source = ScanSource(
            fake.runner(),
            [] { return std::chrono::system_clock::time_point{std::chrono::seconds{1797951845}}; },
            {"en_US", "UTC"}),
        .out = out != nullptr ? out : outFile.get(),
        .err = errFile.get()};
    RunResult run;
    run.status = runCommandLine(arguments, context);
    run.out = contentOf(outFile.get());
    run.err = contentOf(errFile.get());
    return run;
}

TEST(CommandLine, EachOptionPrintsItsOutputAndStatus) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string outStart; // what standard output begins with
        std::string err;      // standard error exactly
    };
    const Case cases[] = {
        {{"--help"},
         0,
         "Usage: corridex [--report | --json] [--watch] [--probe [--probe-target HOST:PORT]...]\n",
         ""},
        {{"-h"}, 0, "Usage: corridex", ""},
        {{"--version"}, 0, std::string("corridex ") + corridexVersion + "\n", ""},
        {{"--report"}, 0, "Scan: 3:04:05\u202FPM\n\nMAC NETWORK STATE\n4 active interfaces\n", ""},
        {{"--json"}, 0, "{\n  \"stamp\": \"Scan: 3:04:05\u202FPM\",\n", ""},
        {{"--bogus"}, 2, "", "corridex: unknown option --bogus (see corridex --help)\n"},
        {{"--report", "--json"}, 2, "", "corridex: --report and --json cannot be combined\n"},
        {{"--json", "--json"}, 2, "", "corridex: --json given twice\n"},
        {{"--json", "extra"}, 2, "", "corridex: unknown option extra (see corridex --help)\n"},
        {{"--watch"}, 2, "", "corridex: --watch needs --json or --report\n"},
        {{"--help", "--watch"}, 2, "", "corridex: --watch and --help cannot be combined\n"},
        {{"--watch", "--json", "--watch"}, 2, "", "corridex: --watch given twice\n"},
        {{"--probe"}, 2, "", "corridex: --probe needs --json or --report\n"},
        {{"--json", "--probe-target", "127.0.0.1:1"},
         2,
         "",
         "corridex: --probe-target needs --probe or --menu-bar\n"},
        {{"--json", "--probe", "--probe-interval", "30"},
         2,
         "",
         "corridex: --probe-interval needs --menu-bar or --watch --probe\n"},
        {{"--json", "--watch", "--probe", "--probe-interval", "9"},
         2,
         "",
         "corridex: --probe-interval takes whole seconds from 10 to 86400, not 9\n"},
        {{"--menu-bar", "--probe-interval", "1e3"},
         2,
         "",
         "corridex: --probe-interval takes whole seconds from 10 to 86400, not 1e3\n"},
        {{"--menu-bar", "--probe-interval"}, 2, "", "corridex: --probe-interval needs SECONDS\n"},
        {{"--menu-bar", "--probe-interval", "20", "--probe-interval", "30"},
         2,
         "",
         "corridex: --probe-interval given twice\n"},
        {{"--menu-bar", "--json"}, 2, "", "corridex: --menu-bar and --json cannot be combined\n"},
        {{"--menu-bar", "--probe"}, 2, "", "corridex: --probe and --menu-bar cannot be combined\n"},
        {{"--menu-bar", "--probe-target", "127.0.0.1:443"},
         2,
         "",
         "corridex: cannot probe '127.0.0.1:443': a loopback address: the system answers it "
         "itself, over no uplink\n"},
        {{"--json", "--probe", "--probe-target"},
         2,
         "",
         "corridex: --probe-target needs HOST:PORT\n"},
        {{"--json", "--probe", "--probe-target", "127.0.0.1"},
         2,
         "",
         "corridex: cannot probe '127.0.0.1': expected HOST:PORT (an IPv6 address as "
         "[ADDRESS]:PORT)\n"},
        {{"--json", "--probe", "--probe-target", "127.0.0.1:70000"},
         2,
         "",
         "corridex: cannot probe '127.0.0.1:70000': port out of range (1 to 65535)\n"},
        {{"--json", "--probe", "--probe-target", "192.0.2.10:443", "--probe-target", "[::1:80"},
         2,
         "",
         "corridex: cannot probe '[::1:80': expected [ADDRESS]:PORT\n"},
        {{"--report", "--collector", "macos"},
         0,
         "Scan: 3:04:05\u202FPM\n\nMAC NETWORK STATE\n4 active interfaces\n",
         ""},
        {{"--json", "--collector", "bsd"},
         2,
         "",
         "corridex: unknown collector bsd (macos or linux)\n"},
        {{"--json", "--collector"}, 2, "", "corridex: --collector needs macos or linux\n"},
        {{"--json", "--probe", "--probe-target", "0.0.0.0:8443"},
         2,
         "",
         "corridex: cannot probe '0.0.0.0:8443': an unspecified address: the system answers it "
         "itself, over no uplink\n"},
        {{"--report", "--probe", "--probe-target", "[fe80::1]:443"},
         2,
         "",
         "corridex: cannot probe '[fe80::1]:443': a link-local address needs its interface "
         "([fe80::1%eth0]:443 on Linux, [fe80::1%en0]:443 on a Mac)\n"},
        {{"-v"}, 2, "", "corridex: unknown option -v (see corridex --help)\n"},
        {{"report", "--json"}, 2, "", "corridex: unknown option report (see corridex --help)\n"},
        {{"--json", "-platform", "offscreen"},
         2,
         "",
         "corridex: -platform is the window's and cannot be combined with --json\n"},
        {{"-style"}, 2, "", "corridex: -style needs a value\n"},
        {{"--collector", "macos", "--collector", "macos"},
         2,
         "",
         "corridex: --collector given twice\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        const RunResult run = runWith(c.arguments);
        ASSERT_TRUE(run.status.has_value());
        EXPECT_EQ(*run.status, c.status);
        EXPECT_TRUE(run.out.starts_with(c.outStart)) << run.out;
        if (c.status != 0) {
            EXPECT_EQ(run.out, "");
        }
        EXPECT_EQ(run.err, c.err);
    }
}

// --help says whose network it reports: the system it was built for.
TEST(CommandLine, HelpNamesTheSystemItRunsOn) {
#if defined(__linux__)
    const std::string whose = "\nReports this computer's network set-up: ";
#else
    const std::string whose = "\nReports this Mac's network set-up: ";
#endif
    EXPECT_NE(runWith({"--help"}).out.find(whose), std::string::npos);
}

// The environment chooses the collector unless the command line does; one
// it does not know is refused in every mode before anything runs.
TEST(Program, TakesItsCollectorFromTheEnvironment) {
    const std::string program = CORRIDEX_PROGRAM;
    struct Case {
        std::string command;
        std::string output;
    };
    std::vector<Case> cases = {
        {"CORRIDEX_COLLECTOR=bsd " + program + " --json",
         "corridex: CORRIDEX_COLLECTOR=bsd names no collector (macos or linux)\nstatus 2\n"},
        {"CORRIDEX_COLLECTOR=bsd " + program + " --collector macos --version",
         std::string("corridex ") + corridexVersion + "\nstatus 0\n"},
        {"CORRIDEX_COLLECTOR=macos " + program + " --report | sed -n 3p",
         "MAC NETWORK STATE\nstatus 0\n"},
    };
    const std::string tunnel =
        "--tunnel --relay 192.0.2.1:3129 --relay-ca /nonexistent/ca.pem --relay-user me";
    for (const std::string& mode :
         {std::string(), std::string("-platform offscreen"), std::string("--menu-bar"),
          std::string("--report"), std::string("--watch --json"),
          std::string("--report --probe --probe-target 192.0.2.10:443"), std::string("--help"),
          tunnel, tunnel + " --uplink lo"}) {
        std::string command = "CORRIDEX_COLLECTOR=bsd CORRIDEX_RELAY_PASSWORD=x ";
        command.append(program).append(" ").append(mode);
        cases.push_back(
            {command,
             "corridex: CORRIDEX_COLLECTOR=bsd names no collector (macos or linux)\nstatus 2\n"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const CommandOutput out =
            runCommand("/bin/sh", {"-c", c.command + " 2>&1; echo status $?"});
        EXPECT_EQ(out.text(), c.output);
    }
}

// On a quiet network the watch still notices its reader go: at once, with
// status 1 and a message (SIGPIPE stays ignored: never 141).
TEST(Program, WatchEndsWhenItsReaderGoes) {
    const std::string script = "dir=$(mktemp -d); (" + std::string(CORRIDEX_PROGRAM) +
                               " --watch --json 2>\"$dir/err\"; echo $? >\"$dir/status\") | "
                               "head -n 1 >/dev/null; wait; cat \"$dir/err\" \"$dir/status\"; "
                               "rm -r \"$dir\"";
    const CommandOutput out = runCommand("/bin/sh", {"-c", script}, std::chrono::seconds(5));
    EXPECT_EQ(out.outcome().ending, CommandOutcome::Ending::ran);
    EXPECT_EQ(out.text(), "corridex: cannot write the report: Broken pipe\n1\n");
}

TEST(CommandLine, LeavesTheWindowItsOwnArguments) {
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{},
          {"-platform", "offscreen"},
          {"-style", "fusion"},
          {"-reverse", "-platform", "offscreen"},
          {"--collector", "macos", "-style", "fusion"}}) {
        EXPECT_FALSE(runWith(arguments).status.has_value());
    }
}

TEST(CommandLine, OpensTheMenuBarWithItsTargetsAndInterval) {
    std::optional<WindowRequest> asked =
        windowAsked({"--menu-bar", "--probe-target", "192.0.2.10:443", "--probe-interval", "15",
                     "-platform", "xcb"});
    ASSERT_TRUE(asked.has_value());
    EXPECT_TRUE(asked->menuBar);
    EXPECT_EQ(asked->probeInterval, std::chrono::seconds(15));
    EXPECT_EQ(asked->probeTargets, std::vector<std::string>{"192.0.2.10:443"});
    // The window alone, as before: no menu bar, and the defaults' interval.
    asked = windowAsked({});
    ASSERT_TRUE(asked.has_value());
    EXPECT_FALSE(asked->menuBar);
    EXPECT_TRUE(asked->probeTargets.empty());
}

TEST(CommandLine, ReportKeepsTerminalControlBytesOutOfTheTerminal) {
    ToolOutputs outputs;
    constexpr char hostile[] = "Hardware Port: \x1B[2J\x1B]0;owned\x07Wi-Fi\0\nDevice: en0";
    outputs.hardwarePorts = std::string(hostile, sizeof hostile - 1);
    FakeRunner fake(outputs);
    File out(std::tmpfile());
    File err(std::tmpfile());
    const HeadlessContext context{
        .source = ScanSource(fake.runner(), std::chrono::system_clock::now, {"en_US", "UTC"}),
        .out = out.get(),
        .err = err.get()};
    EXPECT_EQ(runCommandLine({"--report"}, context), 0);
    const std::string report = contentOf(out.get());
    EXPECT_NE(report.find("Hardware Port: \uFFFD[2J\uFFFD]0;owned\uFFFDWi-Fi\uFFFD\nDevice: en0"),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find_first_of(std::string("\x1B\x07\0", 3)), std::string::npos);
    // The JSON keeps the text as it was, escaped.
    EXPECT_EQ(runCommandLine({"--json"}, context), 0);
    EXPECT_NE(contentOf(out.get()).find("\\u001b[2J"), std::string::npos);
}

TEST(CommandLine, JsonCarriesTheFacts) {
    const nlohmann::json json = nlohmann::json::parse(runWith({"--json"}).out);
    EXPECT_EQ(json["cards"].size(), 7u);
    const nlohmann::json& facts = json["facts"];
    EXPECT_EQ(facts["activeInterfaces"],
              (std::vector<std::string>{"awdl0", "en0", "en5", "utun3"}));
    EXPECT_EQ(facts["defaultRouteInterface"], "utun3");
    EXPECT_EQ(facts["wifi"], (nlohmann::json{{"device", "en0"}, {"power", "on"}}));
    EXPECT_EQ(facts["tunnels"], (std::vector<std::string>{"utun3"}));
    EXPECT_EQ(facts["ethernetCandidates"], (std::vector<std::string>{"en5"}));
    EXPECT_EQ(facts["resolverCount"], 4);
    EXPECT_EQ(facts["hardwarePorts"][0], (nlohmann::json{{"port", "Wi-Fi"}, {"device", "en0"}}));
    ASSERT_EQ(facts["commands"].size(), 5u);
    EXPECT_EQ(facts["commands"][1]["arguments"],
              (std::vector<std::string>{"-getairportpower", "en0"}));
    EXPECT_EQ(facts["commands"][1]["outcome"], "ran");
    EXPECT_EQ(facts["commands"][1]["exitStatus"], 0);
}

// A watch of the recorded Mac with a tunnel, its network changes rung by
// hand, its output and errors in files.
struct WatchedMac {
    FakeRunner fake{ToolOutputs::fromFixtures("vpn-wireguard-utun")};
    File out{std::tmpfile()};
    File err{std::tmpfile()};
    std::shared_ptr<SignalPipe> changes = std::make_shared<SignalPipe>();
    HeadlessContext context{
        .source = ScanSource(fake.runner(), std::chrono::system_clock::now, {"en_US", "UTC"}),
        .out = out.get(),
        .err = err.get(),
        .openMonitor = [changes = changes] {
            return RouteMonitorOpening{std::make_unique<FakeMonitor>(changes)};
        }};
};

TEST(Watch, PrintsAScanNowAndOneAfterABurstOfChangesUntilTerminated) {
    WatchedMac mac;
    // Three messages in a burst once the first scan is out, then SIGTERM
    // after the burst's scan.
    std::thread network([&] {
        while (mac.fake.calls().size() < 5) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        for (int i = 0; i < 3; ++i) {
            mac.changes->ring();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        while (mac.fake.calls().size() < 10) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(::getpid(), SIGTERM);
    });
    const std::optional<int> status = runCommandLine({"--watch", "--json"}, mac.context);
    network.join();
    EXPECT_EQ(status, 0);
    const std::string printed = contentOf(mac.out.get());
    ASSERT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
    const std::string firstLine = printed.substr(0, printed.find('\n'));
    EXPECT_EQ(nlohmann::json::parse(firstLine)["facts"]["tunnels"][0], "utun3");
    EXPECT_EQ(contentOf(mac.err.get()), "");
}

// What has been written to the file so far, read beside its writer.
std::string writtenSoFar(std::FILE* file) {
    std::string text(1 << 16, '\0');
    const ssize_t got = ::pread(::fileno(file), text.data(), text.size(), 0);
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

TEST(Watch, WithProbePrintsAScanLineThenAProbeLineUntilTerminated) {
    WatchedMac mac;
    // The recorded uplinks are not this machine's: binding to them fails at
    // once and nothing is sent.
    std::thread stopper([&] {
        const auto written = [&] {
            const std::string text = writtenSoFar(mac.out.get());
            return std::count(text.begin(), text.end(), '\n');
        };
        while (written() < 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(::getpid(), SIGTERM);
    });
    const std::optional<int> status =
        runCommandLine({"--watch", "--probe", "--json", "--probe-target", "192.0.2.10:443",
                        "--probe-interval", "10"},
                       mac.context);
    stopper.join();
    EXPECT_EQ(status, 0);
    const std::string printed = contentOf(mac.out.get());
    ASSERT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed;
    const auto scan = nlohmann::json::parse(printed.substr(0, printed.find('\n')));
    const auto probe = nlohmann::json::parse(printed.substr(printed.find('\n') + 1));
    EXPECT_EQ(scan["facts"]["tunnels"][0], "utun3");
    EXPECT_FALSE(scan.contains("verdict"));
    EXPECT_EQ(probe["verdict"], "0 usable paths");
    ASSERT_EQ(probe["paths"].size(), 3u);        // three uplinks, one target
    EXPECT_EQ(probe["paths"][0]["attempts"], 3); // the light probe
    EXPECT_EQ(probe["paths"][0]["target"], "192.0.2.10:443");
    EXPECT_TRUE(probe["probedAt"].get<std::string>().ends_with("Z"));
    EXPECT_EQ(contentOf(mac.err.get()), "");
}

TEST(Watch, SaysWhyWithoutARoutingSocket) {
    FakeRunner fake;
    File out(std::tmpfile());
    File err(std::tmpfile());
    const HeadlessContext context{
        .source = ScanSource(fake.runner()), .out = out.get(), .err = err.get(), .openMonitor = [] {
            return RouteMonitorOpening{Reason{"Permission denied"}};
        }};
    EXPECT_EQ(runCommandLine({"--report", "--watch"}, context), 1);
    EXPECT_EQ(contentOf(err.get()),
              "corridex: cannot watch the network: no routing socket (Permission denied)\n");
    EXPECT_EQ(contentOf(out.get()), "");
    EXPECT_TRUE(fake.calls().empty());
}

// Linux's /dev/full fails every write with ENOSPC; the Mac has no such
// device.
bool hasDevFull() {
    return ::access("/dev/full", W_OK) == 0;
}

TEST(CommandLine, AFullOutputIsAnErrorWithAMessage) {
    if (!hasDevFull()) {
        GTEST_SKIP() << "no /dev/full on this system (Linux's device whose writes all fail)";
    }
    File full(std::fopen("/dev/full", "w"));
    ASSERT_NE(full, nullptr);
    for (const char* option : {"--json", "--report", "--help", "--version"}) {
        SCOPED_TRACE(option);
        const RunResult run = runWith({option}, full.get());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, std::string("corridex: cannot write the report: ") +
                               std::strerror(ENOSPC) + "\n");
    }
}

TEST(CommandLine, WithoutADisplayPrintsTheTextReport) {
    FakeRunner fake(ToolOutputs::fromFixtures("vpn-wireguard-utun"));
    File out(std::tmpfile());
    File err(std::tmpfile());
    const int status = runWithoutDisplay(
        {.source = ScanSource(fake.runner(), std::chrono::system_clock::now, {"en_US", "UTC"}),
         .out = out.get(),
         .err = err.get()});
    EXPECT_EQ(status, 0);
    EXPECT_EQ(contentOf(err.get()),
              "corridex: no display found; printing the text report instead.\n");
    EXPECT_NE(contentOf(out.get()).find("\nVPN / TUNNEL\nutun3\n"), std::string::npos);
}

TEST(DisplayCheck, NeedsADisplayOrAChosenPlatformOffTheMac) {
#if !defined(__linux__)
    GTEST_SKIP() << "the Mac always has its window server here";
#endif
    struct Case {
        std::map<std::string, std::string> environment;
        bool display;
    };
    const Case cases[] = {
        {{}, false},
        {{{"DISPLAY", ""}}, false},
        {{{"DISPLAY", ":0"}}, true},
        {{{"WAYLAND_DISPLAY", "wayland-0"}}, true},
        {{{"QT_QPA_PLATFORM", "offscreen"}}, true},
    };
    for (const Case& c : cases) {
        const bool found = hasDisplay([&](const char* name) -> const char* {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(found, c.display);
    }
}

// The built program, through a shell that closes or fills its output.
TEST(Program, ReportsWriteErrorsWithStatusOne) {
    struct Case {
        const char* redirect;
        int error;
    };
    const Case cases[] = {
        {"--json >/dev/full", ENOSPC},
        {"--report >&-", EBADF},
        {"--help >&-", EBADF},
        {"--watch --json >/dev/full", ENOSPC},
        // Closed at start: the routing socket must not take standard output.
        {"--watch --json >&-", EBADF},
        {"--json <&- >&-", EBADF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.redirect);
        if (std::string(c.redirect).find("/dev/full") != std::string::npos && !hasDevFull()) {
            continue; // no /dev/full here: the closed outputs still run
        }
        const CommandOutput result =
            runCommand("/bin/sh", {"-c", std::string(CORRIDEX_PROGRAM) + " " + c.redirect});
        EXPECT_EQ(result.outcome().exitStatus, 1);
        EXPECT_EQ(result.text(), std::string("corridex: cannot write the report: ") +
                                     std::strerror(c.error) + "\n");
    }
}

// The status line is cut to the terminal, by characters, its last column free.
TEST(TerminalWidth, CutsALineToTheColumnsLeavingTheLastFree) {
    struct Case {
        const char* what;
        std::string line;
        std::size_t columns;
        std::string fitted;
    } const cases[] = {
        {"fits", "spread · 3 open", 80, "spread · 3 open"},
        {"exactly one short of the width", "abcd", 5, "abcd"},
        {"as wide as the terminal", "abcde", 5, "abc…"},
        {"cut inside the multibyte part", "a · ↑1.2 MB ↓40", 6, "a · …"},
        {"a terminal of one column", "abc", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fittedTo(c.line, c.columns), c.fitted);
    }
    EXPECT_EQ(terminalColumns(-1), std::nullopt);
}

} // namespace
} // namespace corridex
