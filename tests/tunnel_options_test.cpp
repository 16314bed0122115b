// The tunnel's command line: what it needs, what it refuses, and what the
// program says before anything listens.
#include "cli/command_line.h"
#include "cli/headless_run.h"
#include "cli/tunnel_options.h"
#include "tests/support/command_line_run.h"

#include <gtest/gtest.h>

#include <cstdio>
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
        {tunnel({"--warm", "17"}), "--warm takes a whole number from 0 to 16"},
        {{"--tunnel", "--relay", "relay.lab", "--relay-ca", "c", "--relay-user", "u"},
         "--relay takes HOST:PORT"},
        {{"--tunnel", "--relay", "r:1", "--relay-ca", "c", "--relay-user", "a:b"},
         "--relay-user takes a name without ':'"},
        {tunnel({"--local-user", "guest", "--local-password-file", "/p"}), ""},
        {tunnel({"--local-user", "guest"}), "--local-user and --local-password-file go together"},
        {tunnel({"--local-password-file", "/p"}), "go together"},
        {tunnel({"--local-user", "a:b"}), "--local-user takes a name"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const std::string& argument : c.arguments) {
            line += argument + " ";
        }
        SCOPED_TRACE(line);
        const auto parsed = parseTunnelOptions(c.arguments);
        if (c.error.empty()) {
            EXPECT_TRUE(std::holds_alternative<TunnelOptions>(parsed))
                << std::get<Reason>(parsed).message;
        } else {
            ASSERT_TRUE(std::holds_alternative<Reason>(parsed));
            EXPECT_NE(std::get<Reason>(parsed).message.find(c.error), std::string::npos)
                << std::get<Reason>(parsed).message;
        }
    }
    const auto full = std::get<TunnelOptions>(parseTunnelOptions(cases[1].arguments));
    EXPECT_EQ(full.settings.listen, (Destination{"::1", 1081}));
    EXPECT_EQ(full.settings.mode, TunnelMode::mptcp);
    EXPECT_EQ(full.settings.uplinks, (std::vector<std::string>{"en0", "en5"}));
    EXPECT_EQ(full.settings.maxConnections, 64);
    EXPECT_EQ(full.settings.warmPerUplink, 0);
    EXPECT_EQ(full.passwordFile, "/p");
    EXPECT_EQ(full.settings.relay, (Destination{"relay.lab", 3129}));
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
}

} // namespace
} // namespace corridex
