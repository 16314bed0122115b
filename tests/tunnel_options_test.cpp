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
