// The tunnel's own rules: where the relay password may come from, the login
// header, when an uplink is out, MPTCP's
// endpoints through a recorded ip(8), the tunnel's report line and its
// events' names, the TLS library that cannot be loaded.
#include "report/tunnel_report.h"
#include "tunnel/byte_queue.h"
#include "tunnel/descriptor_budget.h"
#include "tunnel/local/local_request.h"
#include "tunnel/relay/relay_login.h"
#include "tunnel/relay/relay_state.h"
#include "tunnel/relay/tls_client.h"
#include "tunnel/uplinks/mptcp_endpoints.h"
#include "tunnel/uplinks/relay_health_probe.h"
#include "tunnel/uplinks/uplink_health.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace corridex {
namespace {

class PasswordFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/cdx-password-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf " + folder_).c_str()); }
    std::string file(const std::string& text, mode_t mode) {
        std::string path = folder_ + "/password" + std::to_string(count_++);
        std::ofstream(path) << text;
        ::chmod(path.c_str(), mode);
        return path;
    }
    std::string folder_;
    int count_ = 0;
};

TEST_F(PasswordFiles, TakesTheFileOnlyWhenItsOwnerAloneCanReadIt) {
    struct Case {
        const char* what;
        std::string text;
        mode_t mode;
        std::string password; // empty: refused
        std::string reason;
    } const cases[] = {
        {"owner only, one newline", "s3cret\n", 0600, "s3cret", ""},
        {"read-only for its owner, CRLF", "s3cret\r\n", 0400, "s3cret", ""},
        {"group can read", "s3cret", 0640, "", "chmod 600"},
        {"others can read", "s3cret", 0604, "", "chmod 600"},
        {"empty", "\n", 0600, "", "empty"},
        {"two lines", "a\nb\n", 0600, "", "line break"},
        {"too long", std::string(1100, 'x'), 0600, "", "longer than 1024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto password = relayPassword(file(c.text, c.mode), "from-the-environment");
        if (c.password.empty()) {
            ASSERT_TRUE(std::holds_alternative<Reason>(password));
            EXPECT_NE(std::get<Reason>(password).message.find(c.reason), std::string::npos)
                << std::get<Reason>(password).message;
        } else {
            ASSERT_TRUE(std::holds_alternative<std::string>(password));
            EXPECT_EQ(std::get<std::string>(password), c.password);
        }
    }
    const auto missing = relayPassword(folder_ + "/none", nullptr);
    ASSERT_TRUE(std::holds_alternative<Reason>(missing));
    EXPECT_NE(std::get<Reason>(missing).message.find(std::strerror(ENOENT)), std::string::npos)
        << std::get<Reason>(missing).message;
    ::symlink(file("s3cret", 0600).c_str(), (folder_ + "/link").c_str());
    EXPECT_TRUE(std::holds_alternative<Reason>(relayPassword(folder_ + "/link", nullptr)))
        << "a link is not followed";
}

// What is not a file of the user's own is refused at once, saying what it is.
TEST_F(PasswordFiles, RefusesWhatIsNotItsOwnersFileSayingWhat) {
    ::symlink(file("s3cret", 0600).c_str(), (folder_ + "/link").c_str());
    ASSERT_EQ(::mkfifo((folder_ + "/fifo").c_str(), 0600), 0);
    std::string others = file("s3cret", 0600);
    const bool chowned = ::chown(others.c_str(), 65534, 65534) == 0; // as root alone
    struct Case {
        std::string path;
        std::string reason;
    } const cases[] = {
        {folder_ + "/link", " is a symbolic link; name the file itself"},
        {folder_ + "/fifo", " is not a regular file"}, // never waits for a writer
        {folder_, " is not a regular file"},
        {chowned ? others : std::string(),
         " is owned by another user (uid 65534); it must be yours and yours alone (chmod 600)"},
    };
    for (const Case& c : cases) {
        if (c.path.empty()) {
            continue;
        }
        SCOPED_TRACE(c.path);
        const auto password = relayPassword(c.path, nullptr);
        ASSERT_TRUE(std::holds_alternative<Reason>(password));
        EXPECT_EQ(std::get<Reason>(password).message,
                  "the relay password file " + c.path + c.reason);
    }
}

// The queue against a plain string through sequences that make it grow,
// move what is left to the front (and not), and fill its back in place:
// what comes out is what went in, in order.
TEST(ByteQueue, GivesBackWhatWentInThroughGrowthAndMoves) {
    struct Step {
        std::size_t in;  // appended, or filled in place when odd
        std::size_t out; // then consumed (up to what it holds)
    };
    const std::vector<std::vector<Step>> cases = {
        {{5000, 0}, {5000, 0}, {3, 10003}},               // grows over what it holds
        {{4096, 4000}, {4000, 0}, {100, 50}},             // moves 96 bytes to make room
        {{4096, 1000}, {3000, 0}, {4097, 9000}},          // too little taken to move: grows
        {{1, 1}, {65536, 65535}, {65536, 1}, {7, 65543}}, // emptied at once, then much moved
        {{262144, 200000}, {65535, 62144}, {262144, 262144}}};
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE("case " + std::to_string(c));
        ByteQueue queue;
        std::string model;
        char next = 'a';
        for (const Step& step : cases[c]) {
            std::string more(step.in, '\0');
            for (char& byte : more) {
                byte = next;
                next = next == 'z' ? 'a' : static_cast<char>(next + 1);
            }
            if (step.in % 2 == 1) {
                // Room for more than is committed, as a read that comes short.
                std::memcpy(queue.room(step.in + 100), more.data(), more.size());
                queue.commit(step.in);
            } else {
                queue.append(more);
            }
            model += more;
            const std::size_t taken = std::min(step.out, model.size());
            ASSERT_EQ(queue.view().substr(0, taken), std::string_view(model).substr(0, taken));
            queue.consume(taken);
            model.erase(0, taken);
            ASSERT_EQ(queue.size(), model.size());
            ASSERT_EQ(queue.view(), model);
        }
    }
}

// A read that found nothing leaves no storage behind in an empty queue (a
// thousand idle connections held 18 MB of such room), and never drops bytes
// a queue still holds.
TEST(ByteQueue, GivesItsStorageBackOnlyWhenEmpty) {
    ByteQueue queue;
    queue.room(65536);
    queue.releaseIfEmpty();
    EXPECT_EQ(queue.storage(), 0U);
    queue.append("held");
    queue.releaseIfEmpty();
    EXPECT_EQ(queue.view(), "held");
    queue.consume(4);
    queue.releaseIfEmpty();
    EXPECT_EQ(queue.storage(), 0U);
    queue.append("again");
    EXPECT_EQ(queue.view(), "again");
}

// A queue that held a secret is wiped over all its storage, not only what
// it still holds, and keeps none of it.
TEST(ByteQueue, ClearsASecretOverItsWholeStorage) {
    ByteQueue queue;
    queue.append(std::string(10000, 's'));
    queue.consume(9000);
    std::size_t seen = 0;
    queue.clear([&](char* bytes, std::size_t count) {
        seen = static_cast<std::size_t>(std::count(bytes, bytes + count, 's'));
        wipeSecretBytes(bytes, count);
    });
    EXPECT_EQ(seen, 10000U) << "the consumed part of the secret was not given to the wipe";
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(queue.storage(), 0U);
}

TEST(RelayLogin, ComesFromTheEnvironmentWithoutAFileAndMakesBasicCredentials) {
    EXPECT_EQ(std::get<std::string>(relayPassword(std::nullopt, "open sesame\n")), "open sesame");
    const auto none = relayPassword(std::nullopt, nullptr);
    ASSERT_TRUE(std::holds_alternative<Reason>(none));
    EXPECT_NE(std::get<Reason>(none).message.find("CORRIDEX_RELAY_PASSWORD"), std::string::npos);
    // RFC 7617's own example.
    EXPECT_EQ(proxyAuthorization({"Aladdin", "open sesame"}),
              "Proxy-Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==\r\n");
}

// The relay's TLS is a library loaded when first needed: one missing, or a
// library that is not of this build, is a reason naming it, never a crash.
TEST(TlsLibrary, OneMissingOrOfAnotherBuildIsAReason) {
    // A library every process has, without the entry.
#if defined(__linux__)
    const std::string other = "libc.so.6";
#else
    const std::string other = "/usr/lib/libSystem.B.dylib"; // in the Mac's shared cache
#endif
    const struct {
        std::string file;
        std::string says;
    } cases[] = {
        {"libcorridex_tls_not_there.so", "cannot load the tunnel's TLS library: "},
        {other, "the tunnel's TLS library " + other + " is of another build"},
    };
    for (const auto& known : cases) {
        const auto loaded = loadTlsModule(known.file.c_str());
        ASSERT_TRUE(std::holds_alternative<Reason>(loaded)) << known.file;
        EXPECT_TRUE(std::get<Reason>(loaded).message.starts_with(known.says))
            << std::get<Reason>(loaded).message;
    }
    // The one built for the programs is found where they find it.
    EXPECT_TRUE(std::holds_alternative<const TlsModule*>(loadedTls()));
}

TEST(UplinkHealth, OutAfterOneLostProbeBackAfterTwoAnswered) {
    using Change = UplinkHealth::Change;
    UplinkHealth health;
    EXPECT_TRUE(health.takesConnections()) << "taken on trust before its first probe";
    const struct {
        std::optional<double> trip;
        Change change = Change::none;
        UplinkHealth::State state = UplinkHealth::State::unknown;
    } steps[] = {
        {20.0, Change::none, UplinkHealth::State::up},
        {std::nullopt, Change::wentOut, UplinkHealth::State::out},
        {std::nullopt, Change::none, UplinkHealth::State::out},
        {21.0, Change::none, UplinkHealth::State::out},
        {std::nullopt, Change::none, UplinkHealth::State::out},
        {22.0, Change::none, UplinkHealth::State::out},
        {23.0, Change::cameBack, UplinkHealth::State::up},
        {24.0, Change::none, UplinkHealth::State::up},
    };
    for (const auto& step : steps) {
        EXPECT_EQ(health.observe(step.trip), step.change);
        EXPECT_EQ(health.state(), step.state);
    }
    EXPECT_EQ(health.roundTripMs(), 24.0);
    EXPECT_EQ(UplinkHealth().observe(std::nullopt), Change::wentOut) << "out from the start";
}

// A path probe takes a reset as the far end's answer; the relay's health
// does not: a closed relay port carries nothing.
TEST(UplinkHealth, OnlyAConnectTheRelayTookIsAnAnswer) {
    const struct {
        const char* name = nullptr;
        int error = 0;
        std::optional<double> answer;
    } cases[] = {
        {"connected", 0, 12.5},
        {"refused (a reset)", ECONNREFUSED, std::nullopt},
        {"past the deadline", ETIMEDOUT, std::nullopt},
        {"no route", EHOSTUNREACH, std::nullopt},
        {"network down", ENETUNREACH, std::nullopt},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(
            relayAnswerOf({.error = each.error, .reason = {}, .began = true, .elapsedMs = 12.5}),
            each.answer);
    }
}

TEST(RelayState, FromHowTheCheckEnded) {
    const struct {
        const char* name = nullptr;
        RelayCheckEnd end;
        RelayState state = RelayState::unknown;
        const char* said = nullptr;
    } cases[] = {
        {"refused by the relay after the login", {false, 403}, RelayState::ready, "ready"},
        {"answered by the relay itself", {false, 200}, RelayState::ready, "ready"},
        {"the login refused", {false, 407}, RelayState::loginRefused, "login refused"},
        {"a certificate of another CA", {true, std::nullopt}, RelayState::untrusted, "untrusted"},
        {"no answer", {false, std::nullopt}, RelayState::unreachable, "unreachable"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        EXPECT_EQ(relayStateOf(each.end), each.state);
        EXPECT_STREQ(relayStateName(relayStateOf(each.end)), each.said);
    }
    EXPECT_STREQ(relayStateName(RelayState::unknown), "unknown");
}

// The check asks the relay itself, never a destination, with the login.
TEST(RelayState, TheCheckIsAnOptionsRequestTheRelayAnswersItself) {
    EXPECT_EQ(relayCheckRequest("relay.example:3129", proxyAuthorization({"me", "pw"})),
              "OPTIONS http://relay.example:3129/ HTTP/1.1\r\nHost: relay.example:3129\r\n"
              "Proxy-Authorization: Basic bWU6cHc=\r\n\r\n");
}

TEST(UplinkHealth, BackupWhenOutOrSlowEnoughToCostMoreThanItAdds) {
    const auto measured = [](std::optional<double> trip) {
        UplinkHealth health;
        health.observe(trip);
        return health;
    };
    const struct {
        const char* what = "";
        UplinkHealth health;
        double best = 0;
        bool backup = false;
    } cases[] = {
        {"the best itself", measured(20.0), 20.0, false},
        {"150 ms against 20: it adds more than it costs", measured(150.0), 20.0, false},
        {"300 ms against 20", measured(300.0), 20.0, false},
        {"600 ms against 20", measured(600.0), 20.0, true},
        {"400 ms more but under five times the best", measured(500.0), 100.0, false},
        {"five times the best but under 400 ms more", measured(350.0), 60.0, false},
        {"out", measured(std::nullopt), 20.0, true},
        {"not yet probed", UplinkHealth(), 20.0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(wantsBackup(c.health, c.best), c.backup);
    }
}

// A recorded ip(8): the endpoint table it keeps, and every command asked.
struct RecordedIp {
    std::vector<MptcpEndpoint> table;
    std::vector<std::string> asked;
    bool permitted = true;

    CommandRunner runner() {
        return
            [this](const std::string&, const std::vector<std::string>& arguments) -> CommandOutput {
                std::string line;
                for (const std::string& argument : arguments) {
                    line += (line.empty() ? "" : " ") + argument;
                }
                asked.push_back(line);
                const std::string verb = arguments.at(2);
                if (verb == "show") {
                    std::string shown;
                    for (const MptcpEndpoint& e : table) {
                        shown += endpointText(e) + " \n";
                    }
                    return shown;
                }
                if (!permitted) {
                    return CommandOutput("Error: Operation not permitted\n")
                        .withOutcome(CommandOutcome::exited(2));
                }
                if (verb == "add") {
                    table.push_back({arguments.at(3),
                                     static_cast<int>(table.size()) + 1,
                                     {arguments.begin() + 6, arguments.end()},
                                     arguments.at(5)});
                } else if (verb == "delete") {
                    std::erase_if(table, [&](const MptcpEndpoint& e) {
                        return std::to_string(e.id) == arguments.at(4);
                    });
                }
                return "";
            };
    }
};

TEST(MptcpEndpoints, AddsOnePerUplinkMarksBackupAndRemovesOnlyItsOwn) {
    RecordedIp ip;
    ip.table.push_back({"192.0.2.9", 7, {"signal"}, ""}); // the administrator's
    MptcpEndpoints endpoints(ip.runner(), "/usr/sbin/ip");
    const auto events = endpoints.setUp({{"up0", "10.0.1.1"}, {"up1", "10.0.2.1"}});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, TunnelEventKind::endpointAdded);
    EXPECT_EQ(events[1].detail, "10.0.2.1 id 3 subflow dev up1");
    EXPECT_EQ(endpoints.markBackup("up1", true).at(0).detail,
              "10.0.2.1 id 3 subflow backup dev up1");
    EXPECT_NE(std::find(ip.asked.begin(), ip.asked.end(), "mptcp endpoint change id 3 backup"),
              ip.asked.end());
    EXPECT_TRUE(endpoints.markBackup("en9", true).empty()) << "not one of ours";
    const auto removed = endpoints.removeAdded();
    EXPECT_EQ(removed.size(), 2u);
    ASSERT_EQ(ip.table.size(), 1u);
    EXPECT_EQ(ip.table[0].id, 7) << "the administrator's endpoint stays";
}

// A backup uplink's endpoint is added marked backup: MPTCP then sends by
// it only while no other subflow is up.
TEST(MptcpEndpoints, ABackupUplinksEndpointIsAddedMarkedBackup) {
    RecordedIp ip;
    MptcpEndpoints endpoints(ip.runner(), "/usr/sbin/ip");
    const auto events = endpoints.setUp({{"up0", "10.0.1.1"}, {"up1", "10.0.2.1", true}});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].detail, "10.0.1.1 id 1 subflow dev up0");
    EXPECT_EQ(events[1].detail, "10.0.2.1 id 2 subflow backup dev up1");
    EXPECT_NE(std::find(ip.asked.begin(), ip.asked.end(),
                        "mptcp endpoint add 10.0.2.1 dev up1 subflow backup"),
              ip.asked.end());
}

TEST(MptcpEndpoints, WithoutPermissionUsesAndReportsThoseConfigured) {
    RecordedIp ip;
    ip.permitted = false;
    ip.table.push_back({"10.0.2.1", 4, {"subflow", "backup"}, "up1"});
    MptcpEndpoints endpoints(ip.runner(), "/usr/sbin/ip");
    const auto events = endpoints.setUp({{"up0", "10.0.1.1"}, {"up1", "10.0.2.1"}});
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, TunnelEventKind::endpointsAsConfigured);
    EXPECT_EQ(events[0].detail, "cannot add endpoints (Error: Operation not permitted): "
                                "10.0.2.1 id 4 subflow backup dev up1");
    EXPECT_TRUE(endpoints.removeAdded().empty());
}

// A run that ended without removing its endpoints (killed) left its record:
// the next run removes those still there as recorded, says why, and adds its
// own; the record of a run still alive is left alone.
TEST(MptcpEndpoints, RemovesWhatARunThatDidNotEndLeft) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cdx-record-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    RecordedIp ip;
    {
        MptcpEndpoints killed(ip.runner(), "/usr/sbin/ip", EndpointRecord(folder.string()));
        killed.setUp({{"up0", "10.0.1.1"}, {"up1", "10.0.2.1"}});
    } // never removeAdded: as if killed
    ASSERT_EQ(ip.table.size(), 2u);
    // The record names this process, which lives: it is made a gone one's.
    const pid_t gone = ::fork();
    if (gone == 0) {
        ::_exit(0);
    }
    ::waitpid(gone, nullptr, 0);
    std::vector<std::filesystem::path> records(std::filesystem::directory_iterator(folder), {});
    ASSERT_EQ(records.size(), 1u);
    std::string name = records[0].filename().string();
    ASSERT_TRUE(name.ends_with("-" + std::to_string(::getpid()))) << name;
    name = name.substr(0, name.rfind('-') + 1);
    std::filesystem::rename(records[0], folder / (name + std::to_string(gone)));
    std::ofstream(folder / (name + "1")) << "10.0.9.9 id 9 subflow dev up9\n"; // pid 1 lives
    ip.table.push_back({"10.0.9.9", 9, {"subflow"}, "up9"});
    ip.table[1].id = 5; // up1's was replaced since by someone else's

    MptcpEndpoints next(ip.runner(), "/usr/sbin/ip", EndpointRecord(folder.string()));
    const auto events = next.setUp({{"up0", "10.0.1.1"}});
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].kind, TunnelEventKind::endpointRemoved);
    EXPECT_EQ(events[0].detail,
              "10.0.1.1 id 1 subflow dev up0 (left by a run that ended without removing it)");
    EXPECT_EQ(events[1].kind, TunnelEventKind::endpointAdded);
    EXPECT_EQ(events[1].interface, "up0");
    EXPECT_EQ(std::count(ip.asked.begin(), ip.asked.end(), "mptcp endpoint delete id 5"), 0);
    EXPECT_EQ(std::count(ip.asked.begin(), ip.asked.end(), "mptcp endpoint delete id 9"), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / (name + std::to_string(gone))));
    EXPECT_TRUE(std::filesystem::exists(folder / (name + "1")));
    next.removeAdded();
    EXPECT_FALSE(std::filesystem::exists(folder / (name + std::to_string(::getpid()))))
        << "a run that ends leaves no record";
    std::filesystem::remove_all(folder);
}

TEST(MptcpEndpoints, ReadsIpsTable) {
    const auto read = parseMptcpEndpoints("10.0.1.1 id 1 subflow dev up0 \n"
                                          "2001:db8::2 port 8080 id 12 signal backup \n"
                                          "garbage\n10.0.0.9 id x subflow\n");
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].interface, "up0");
    EXPECT_EQ(read[1].id, 12);
    EXPECT_EQ(read[1].flags, (std::vector<std::string>{"signal", "backup"}));
}

TEST(TunnelReport, OneJsonLinePerSecondWithUplinksTotalsAndEvents) {
    TunnelStats stats;
    stats.mode = "spread";
    stats.listen = "127.0.0.1:1080";
    stats.relay = "login refused";
    stats.uplinks = {{"up0", "up", 21.46, 1000, 5000000, 2, std::nullopt, false, std::nullopt,
                      std::nullopt, UplinkRole::primary},
                     {"up1", "out", std::nullopt, 0, 0, 0, std::nullopt, false, 20'000'000,
                      15'200'000, UplinkRole::backup}};
    stats.bytesUp = 1000;
    stats.bytesDown = 5000000;
    stats.connections = 2;
    stats.connectionsServed = 9;
    stats.warmUpstreams = 2;
    const std::string line =
        tunnelJsonLine(stats, {{TunnelEventKind::uplinkOut, "up1", "no answer"}},
                       std::chrono::system_clock::from_time_t(1798156800));
    ASSERT_TRUE(line.ends_with("}\n"));
    EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
    const auto json = nlohmann::json::parse(line);
    EXPECT_EQ(json["at"], "2026-12-25T00:00:00Z");
    EXPECT_EQ(json["relay"], "login refused");
    EXPECT_EQ(json["uplinks"][0]["healthMs"], 21.5);
    EXPECT_TRUE(json["uplinks"][1]["healthMs"].is_null());
    EXPECT_EQ(json["uplinks"][0]["connections"], 2);
    EXPECT_TRUE(json["uplinks"][0]["capBytes"].is_null());
    EXPECT_TRUE(json["uplinks"][0]["usedBytes"].is_null());
    EXPECT_EQ(json["uplinks"][1]["capBytes"], 20'000'000);
    EXPECT_EQ(json["uplinks"][1]["usedBytes"], 15'200'000);
    EXPECT_EQ(json["uplinks"][0]["role"], "primary");
    EXPECT_EQ(json["uplinks"][1]["role"], "backup");
    EXPECT_EQ(json["totals"]["served"], 9);
    EXPECT_EQ(json["events"][0]["event"], "uplink out");
    EXPECT_EQ(tunnelStatusLine(stats),
              "spread · relay login refused · 2 open · up0 up 21 ms 2 "
              "conn ↑1.0 kB ↓5.0 MB · up1 (backup) out 0 conn ↑0.0 kB ↓0.0 kB"
              " cap 15.2 MB/20.0 MB · total ↑1.0 kB ↓5.0 MB");

    stats.mode = "mptcp";
    stats.uplinks[0].subflows = 1;
    stats.uplinks[1].subflows = 0;
    stats.uplinks[1].backup = true;
    stats.subflows = 1;
    const auto mptcp = nlohmann::json::parse(tunnelJsonLine(stats, {}, {}));
    EXPECT_EQ(mptcp["uplinks"][1]["backup"], true);
    EXPECT_FALSE(mptcp["uplinks"][0].contains("connections"));
    EXPECT_FALSE(mptcp["uplinks"][1].contains("capBytes"));
    EXPECT_EQ(mptcp["totals"]["subflows"], 1);
}

// Two descriptors a connection, beside a probe and the warm connections of
// each uplink and a reserve: what is left is never negative.
TEST(DescriptorBudget, FitsTwoAConnectionBesideTheTunnelsOwn) {
    const struct {
        long room;
        std::size_t uplinks;
        int warm;
        int fit;
    } cases[] = {
        {64, 1, 2, 26},    // the 64 of a tight ulimit, a few already open
        {1024, 2, 2, 505}, // the common 1,024: the default 1,024 cannot fit
        {1024, 2, 0, 507}, // no warm connections
        {10, 3, 2, 0},     // less than the tunnel's own
        {LONG_MAX, 1, 2, INT_MAX},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(connectionsThatFit(each.room, each.uplinks, each.warm), each.fit)
            << each.room << " descriptors, " << each.uplinks << " uplinks";
    }
    EXPECT_EQ(connectionsCutText(1024, 505, 1024),
              "--max-connections 1024 cut to 505: this process may open 1024 descriptors (its "
              "RLIMIT_NOFILE), two for each connection beside the tunnel's own");
}

TEST(TunnelEvents, EachKindHasItsOwnNameAndTheSchemaListsThemAll) {
    std::ifstream file(CORRIDEX_TUNNEL_SCHEMA);
    ASSERT_TRUE(file) << CORRIDEX_TUNNEL_SCHEMA;
    const auto schema = nlohmann::json::parse(file);
    std::vector<std::string> names;
    for (const TunnelEventKind kind : tunnelEventKinds()) {
        names.emplace_back(tunnelEventName(kind));
    }
    EXPECT_EQ(
        schema["$defs"]["event"]["properties"]["event"]["enum"].get<std::vector<std::string>>(),
        names);
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "a name twice";
    // The names scripts match, as they were when they were free strings.
    EXPECT_STREQ(tunnelEventName(TunnelEventKind::fellBackToTcp), "fell back to TCP");
    EXPECT_STREQ(tunnelEventName(failureEvent(TunnelFailure::loginRefused)), "login refused");
    EXPECT_STREQ(tunnelEventName(failureEvent(TunnelFailure::notConnect)), "bad request");
}

} // namespace
} // namespace corridex
