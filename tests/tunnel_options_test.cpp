// The tunnel's command line: what it needs, what it refuses, and what the
// program says before anything listens.
#include "cli/command_line.h"
#include "cli/headless_run.h"
#include "cli/tunnel_options.h"
#include "tests/support/command_line_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace corridex {
namespace {

using testing::runCommandLine;

// The tunnel's options as the command line reads them, or why it refuses.
ValueOrReason<TunnelOptions> parseTunnelOptions(const std::vector<std::string>& arguments) {
    auto read = readCommandLine(arguments, "macos");
    if (auto* refused = std::get_if<Reason>(&read)) {
        return std::move(*refused);
    }
    return std::get<TunnelOptions>(std::get<CommandLine>(read).mode);
}

std::vector<std::string> tunnel(std::vector<std::string> more) {
    std::vector<std::string> arguments{
        "--tunnel", "--relay", "relay.lab:3129", "--relay-ca", "/etc/ca.pem", "--relay-user", "me"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

// The arguments read, accepted when error is empty (the options), else
// refused with a reason that holds error.
std::optional<TunnelOptions> expectRead(const std::vector<std::string>& arguments,
                                        const std::string& error) {
    std::string line;
    for (const std::string& argument : arguments) {
        line += argument + " ";
    }
    SCOPED_TRACE(line);
    auto parsed = parseTunnelOptions(arguments);
    if (error.empty()) {
        EXPECT_TRUE(std::holds_alternative<TunnelOptions>(parsed))
            << std::get<Reason>(parsed).message;
        if (auto* options = std::get_if<TunnelOptions>(&parsed)) {
            return std::move(*options);
        }
        return std::nullopt;
    }
    EXPECT_TRUE(std::holds_alternative<Reason>(parsed));
    if (const auto* reason = std::get_if<Reason>(&parsed)) {
        EXPECT_NE(reason->message.find(error), std::string::npos) << reason->message;
    }
    return std::nullopt;
}

TEST(TunnelOptions, NeedsTheRelayAndRefusesWhatWouldExposeIt) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error; // empty: accepted
    } const cases[] = {
        {tunnel({}), ""},
        {tunnel({"--listen", "[::1]:1081", "--mode", "mptcp", "--uplink", "en0", "--uplink", "en5",
                 "--max-connections", "64", "--warm", "0", "--json", "--relay-password-file",
                 "/p"}),
         ""},
        {{"--tunnel", "--relay-ca", "c", "--relay-user", "u"}, "--tunnel needs --relay HOST:PORT"},
        {{"--tunnel", "--relay", "r:1", "--relay-user", "u"}, "--tunnel needs --relay-ca FILE"},
        {{"--tunnel", "--relay", "r:1", "--relay-ca", "c"}, "--tunnel needs --relay-user NAME"},
        {tunnel({"--listen", "0.0.0.0:1080"}), "is not a loopback address"},
        {tunnel({"--listen", "192.0.2.1:1080"}), "is not a loopback address"},
        {tunnel({"--listen", "localhost:1080"}),
         "--listen localhost:1080 names a host: give a loopback address, 127.0.0.1:1080 or "
         "[::1]:1080"},
        {tunnel({"--relay-password", "hunter2"}), "not taken on the command line"},
        {tunnel({"--relay-password=hunter2"}), "not taken on the command line"},
        {tunnel({"--mode", "fast"}), "--mode takes spread or mptcp"},
        {tunnel({"--max-connections", "0"}), "--max-connections takes a whole number"},
        {tunnel({"--max-connections", "70000"}), "--max-connections takes a whole number"},
        {tunnel({"--probe"}), "--probe cannot be combined with --tunnel"},
        {tunnel({"--json", "--json"}), "--json given twice"},
        {tunnel({"--uplink"}), "--uplink needs a value"},
        {tunnel({"--uplink", "en5:spare"}), "--uplink takes INTERFACE, INTERFACE:backup or"},
        {tunnel({"--uplink", ":backup"}), "--uplink takes INTERFACE"},
        {tunnel({"--warm", "17"}), "--warm takes a whole number from 0 to 16"},
        {{"--tunnel", "--relay", "relay.lab", "--relay-ca", "c", "--relay-user", "u"},
         "--relay takes HOST:PORT"},
        {{"--tunnel", "--relay", "r:1", "--relay-ca", "c", "--relay-user", "a:b"},
         "--relay-user takes a name without ':'"},
        {tunnel({"--local-user", "guest", "--local-password-file", "/p"}), ""},
        {tunnel({"--local-user", "guest"}), "--local-user and --local-password-file go together"},
        {tunnel({"--local-password-file", "/p"}), "go together"},
        {tunnel({"--local-user", "a:b"}), "--local-user takes a name"},
        {tunnel({"--cap", "en5:20MB", "--cap", "en0:2GB", "--cap-period", "month:31"}), ""},
        {tunnel({"--cap", "en5"}), "--cap takes INTERFACE:SIZE"},
        {tunnel({"--cap", ":20MB"}), "--cap takes INTERFACE:SIZE"},
        {tunnel({"--cap", "en5:20"}), "--cap takes INTERFACE:SIZE, SIZE a whole number of MB"},
        {tunnel({"--cap", "en5:0GB"}), "--cap takes INTERFACE:SIZE"},
        {tunnel({"--cap", "en5:1MB", "--cap", "en5:2MB"}), "--cap en5 given twice"},
        {tunnel({"--cap-period", "week"}), "--cap-period takes day, month or month:DAY"},
        {tunnel({"--cap-period", "month:32"}), "--cap-period takes day, month or month:DAY"},
        {tunnel({"--cap-period", "day", "--cap-period", "day"}), "--cap-period given twice"},
        {{"--report", "--cap", "en5:1GB"}, "--cap needs --tunnel"},
    };
    for (const Case& c : cases) {
        expectRead(c.arguments, c.error);
    }
    const auto full = std::get<TunnelOptions>(parseTunnelOptions(cases[1].arguments));
    EXPECT_EQ(full.settings.listen, (Destination{"::1", 1081}));
    EXPECT_EQ(full.settings.mode, TunnelMode::mptcp);
    EXPECT_EQ(full.settings.uplinks, (std::vector<std::string>{"en0", "en5"}));
    EXPECT_EQ(full.settings.maxConnections, 64);
    EXPECT_EQ(full.settings.warmPerUplink, 0);
    EXPECT_EQ(full.passwordFile, "/p");
    EXPECT_EQ(full.settings.relay, (Destination{"relay.lab", 3129}));
    EXPECT_TRUE(full.settings.roles.empty()) << "not chosen: each starts as its kind says";

    const auto roles = std::get<TunnelOptions>(
        parseTunnelOptions(tunnel({"--uplink", "en0", "--uplink", "en5:backup", "--uplink",
                                   "en7:never", "--uplink", "en8:primary"})));
    EXPECT_EQ(roles.settings.uplinks, (std::vector<std::string>{"en0", "en5", "en7", "en8"}));
    EXPECT_EQ(roles.settings.roles,
              (std::map<std::string, UplinkRole>{{"en5", UplinkRole::backup},
                                                 {"en7", UplinkRole::never},
                                                 {"en8", UplinkRole::primary}}));

    const auto capped = std::get<TunnelOptions>(parseTunnelOptions(
        tunnel({"--cap", "en5:20MB", "--cap", "en0:2GB", "--cap-period", "month:31"})));
    EXPECT_EQ(capped.settings.caps,
              (std::vector<UplinkCap>{{"en5", 20'000'000}, {"en0", 2'000'000'000}}));
    EXPECT_EQ(capped.settings.capPeriod, (CapPeriod{CapPeriod::Length::month, 31}));
}

// --menu-bar with the tunnel's options starts it with "Use all paths" on:
// the same options, checked the same way; without --tunnel they are refused.
TEST(TunnelOptions, TheMenuBarTakesTheTunnelsOptions) {
    const auto windowOf =
        [](const std::vector<std::string>& arguments) -> ValueOrReason<WindowRequest> {
        auto read = readCommandLine(arguments, "macos");
        if (auto* refused = std::get_if<Reason>(&read)) {
            return std::move(*refused);
        }
        return std::get<WindowRequest>(std::get<CommandLine>(read).mode);
    };
    struct Case {
        std::vector<std::string> arguments;
        std::string error; // empty: accepted
    } const cases[] = {
        {{"--menu-bar", "--tunnel", "--relay", "r:1", "--relay-ca", "system", "--relay-user", "u",
          "--mode", "mptcp", "--probe-interval", "30"},
         ""},
        {{"--tunnel", "--relay", "r:1", "--relay-ca", "c", "--relay-user", "u", "--menu-bar"}, ""},
        {{"--menu-bar", "--relay", "r:1"}, "--relay needs --tunnel"},
        {{"--menu-bar", "--tunnel", "--relay-ca", "c", "--relay-user", "u"},
         "--tunnel needs --relay HOST:PORT"},
        {{"--menu-bar", "--tunnel", "--relay", "r", "--relay-ca", "c", "--relay-user", "u"},
         "--relay takes HOST:PORT"},
        {{"--menu-bar", "--tunnel", "--tunnel"}, "--tunnel given twice"},
        {{"--menu-bar", "--tunnel", "--relay", "r:1", "--relay-ca", "c", "--relay-user", "u",
          "--json"},
         "--menu-bar and --json cannot be combined"},
        {{"--menu-bar", "--tunnel", "--relay-password", "x"}, "not taken on the command line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const auto read = windowOf(c.arguments);
        if (c.error.empty()) {
            ASSERT_TRUE(std::holds_alternative<WindowRequest>(read))
                << std::get<Reason>(read).message;
            EXPECT_TRUE(std::get<WindowRequest>(read).menuBar);
            EXPECT_TRUE(std::get<WindowRequest>(read).tunnel.has_value());
        } else {
            ASSERT_TRUE(std::holds_alternative<Reason>(read));
            EXPECT_NE(std::get<Reason>(read).message.find(c.error), std::string::npos)
                << std::get<Reason>(read).message;
        }
    }
    const auto first = std::get<WindowRequest>(windowOf(cases[0].arguments));
    EXPECT_EQ(first.tunnel->settings.relayCaFile, "system");
    EXPECT_EQ(first.tunnel->settings.mode, TunnelMode::mptcp);
    EXPECT_EQ(first.probeInterval, std::chrono::seconds(30));
    // The window alone does not take them.
    const auto window = windowOf({"--relay", "r:1"});
    ASSERT_TRUE(std::holds_alternative<Reason>(window));
    EXPECT_EQ(std::get<Reason>(window).message, "--relay needs --tunnel");
}

// --tunnel-test takes the relay's options, the uplinks and --test-url, and
// nothing of the running tunnel's.
TEST(TunnelOptions, TheTestThroughTheRelayTakesTheRelaysOptionsAndATarget) {
    const std::vector<std::string> relay{"--relay",     "relay.lab:3129", "--relay-ca",
                                         "/etc/ca.pem", "--relay-user",   "me"};
    const auto test = [&](std::vector<std::string> more) {
        std::vector<std::string> arguments{"--tunnel-test"};
        arguments.insert(arguments.end(), relay.begin(), relay.end());
        arguments.insert(arguments.end(), more.begin(), more.end());
        return arguments;
    };
    struct Case {
        std::vector<std::string> arguments;
        std::string error; // empty: accepted
        TestTarget target{};
    } const cases[] = {
        {test({}), "", {{"127.0.0.1", 3139}, "/corridex-test"}},
        {test({"--json", "--uplink", "en0", "--uplink", "en5", "--relay-password-file", "/p",
               "--test-url", "http://files.lab/big?x=1"}),
         "",
         {{"files.lab", 80}, "/big?x=1"}},
        {test({"--test-url", "http://[::1]:8080"}), "", {{"::1", 8080}, "/"}},
        {{"--tunnel-test", "--relay-ca", "c", "--relay-user", "u"},
         "--tunnel-test needs --relay HOST:PORT"},
        {test({"--test-url", "https://files.lab/"}), "--test-url takes http://HOST[:PORT]/PATH"},
        {test({"--test-url", "http://files.lab:0/"}), "port out of range"},
        {test({"--test-url", "http://files.lab/a b"}), "its path holds a space"},
        {test({"--test-url", "http://files.lab/a\r\nX: 1"}), "its path holds a space"},
        {test({"--test-url", "http://a\r\nb/"}), "--test-url http://a"},
        {test({"--listen", "127.0.0.1:1080"}), "--listen cannot be combined with --tunnel-test"},
        {test({"--mode", "mptcp"}), "--mode cannot be combined with --tunnel-test"},
        {test({"--tunnel"}), "--tunnel cannot be combined with --tunnel-test"},
        {test({"--relay-password", "x"}), "not taken on the command line"},
        {tunnel({"--test-url", "http://a/"}), "--test-url cannot be combined with --tunnel"},
        {{"--report", "--test-url", "http://a/"}, "--test-url needs --tunnel-test"},
        {{"--report", "--relay", "r:1"}, "--relay needs --tunnel"},
    };
    for (const Case& c : cases) {
        if (const auto options = expectRead(c.arguments, c.error)) {
            EXPECT_TRUE(options->test);
            EXPECT_EQ(options->testTarget.where, c.target.where);
            EXPECT_EQ(options->testTarget.path, c.target.path);
        }
    }
    const auto full = std::get<TunnelOptions>(parseTunnelOptions(cases[1].arguments));
    EXPECT_TRUE(full.json);
    EXPECT_EQ(full.settings.uplinks, (std::vector<std::string>{"en0", "en5"}));
    EXPECT_EQ(full.passwordFile, "/p");
    EXPECT_FALSE(std::get<TunnelOptions>(parseTunnelOptions(tunnel({}))).test);
}

// What the program says on err, and its status, for the arguments.
std::pair<int, std::string> started(const std::vector<std::string>& arguments) {
    char* text = nullptr;
    std::size_t size = 0;
    std::FILE* err = ::open_memstream(&text, &size);
    HeadlessContext context;
    context.err = err;
    const auto status = runCommandLine(arguments, context);
    std::fclose(err);
    std::string said(text, size);
    std::free(text);
    return {status.value_or(-1), said};
}

TEST(TunnelOptions, TheProgramSaysWhyItCannotStartAndPrintsNoPassword) {
    // A numeric relay: nothing is resolved or sent before the failure.
    const std::vector<std::string> unreadableCa{
        "--tunnel",     "--relay", "192.0.2.1:3129", "--relay-ca", "/nonexistent/ca.pem",
        "--relay-user", "me",      "--uplink",       "lo",         "--listen",
        "127.0.0.1:0"};
    ::setenv("CORRIDEX_RELAY_PASSWORD", "hunter2", 1);
    const auto [status, said] = started(unreadableCa);
    EXPECT_EQ(status, 2);
    EXPECT_NE(
        said.find("corridex: cannot read the relay's CA certificates from /nonexistent/ca.pem"),
        std::string::npos)
        << said;
    EXPECT_EQ(said.find("hunter2"), std::string::npos);
    ::unsetenv("CORRIDEX_RELAY_PASSWORD");

    const auto [noPassword, why] = started(unreadableCa);
    EXPECT_EQ(noPassword, 2);
    EXPECT_EQ(why, "corridex: no relay password: set CORRIDEX_RELAY_PASSWORD or give "
                   "--relay-password-file FILE\n");

    // An interface the kernel does not know: one line with its name, before
    // anything listens.
    std::vector<std::string> unknownUplink = unreadableCa;
    unknownUplink[8] = "wlan9";
    ::setenv("CORRIDEX_RELAY_PASSWORD", "hunter2", 1);
    const auto [unknown, said2] = started(unknownUplink);
    ::unsetenv("CORRIDEX_RELAY_PASSWORD");
    EXPECT_EQ(unknown, 2);
    EXPECT_EQ(said2, "corridex: --uplink wlan9: this system has no interface of that name\n");

    // A cap the tunnel could not keep: on no uplink of it, or in MPTCP mode.
    const struct {
        std::vector<std::string> more;
        std::string said;
    } caps[] = {
        {{"--cap", "wlan9:1GB"}, "corridex: --cap wlan9: not one of the tunnel's uplinks\n"},
#if defined(__linux__)
        {{"--cap", "lo:1GB", "--mode", "mptcp"}, "spread mode alone knows"},
#else
        {{"--cap", "lo:1GB", "--mode", "mptcp"}, "--mode mptcp is Linux's"},
#endif
    };
    for (const auto& cap : caps) {
        std::vector<std::string> arguments = unreadableCa;
        arguments.insert(arguments.end(), cap.more.begin(), cap.more.end());
        ::setenv("CORRIDEX_RELAY_PASSWORD", "hunter2", 1);
        const auto [refused, why] = started(arguments);
        ::unsetenv("CORRIDEX_RELAY_PASSWORD");
        EXPECT_EQ(refused, 2);
        EXPECT_NE(why.find(cap.said), std::string::npos) << why;
    }
}

// --tunnel-test refuses as --tunnel does, before anything is sent.
TEST(TunnelOptions, TheTestSaysWhyItCannotStart) {
    const std::vector<std::string> unknownUplink{
        "--tunnel-test", "--relay", "192.0.2.1:3129", "--relay-ca", "/nonexistent/ca.pem",
        "--relay-user",  "me",      "--uplink",       "wlan9"};
    const auto [noPassword, why] = started(unknownUplink);
    EXPECT_EQ(noPassword, 2);
    EXPECT_EQ(why, "corridex: no relay password: set CORRIDEX_RELAY_PASSWORD or give "
                   "--relay-password-file FILE\n");
    ::setenv("CORRIDEX_RELAY_PASSWORD", "hunter2", 1);
    const auto [unknown, said] = started(unknownUplink);
    std::vector<std::string> unreadableCa = unknownUplink;
    unreadableCa[8] = "lo";
    // Taken out of the environment by the run before.
    ::setenv("CORRIDEX_RELAY_PASSWORD", "hunter2", 1);
    const auto [noCa, saidCa] = started(unreadableCa);
    ::unsetenv("CORRIDEX_RELAY_PASSWORD");
    EXPECT_EQ(unknown, 2);
    EXPECT_EQ(said, "corridex: --uplink wlan9: this system has no interface of that name\n");
    EXPECT_EQ(noCa, 2);
    EXPECT_NE(saidCa.find("corridex: cannot read the relay's CA certificates from "
                          "/nonexistent/ca.pem"),
              std::string::npos)
        << saidCa;
    EXPECT_EQ(saidCa.find("hunter2"), std::string::npos);
}

} // namespace
} // namespace corridex
