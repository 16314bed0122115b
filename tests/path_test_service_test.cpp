// The test of the paths as the window will run it, over loopback alone: the
// stand-in relay tunnels to a small web server here that sends a large body
// for GET and reads a PUT's. Its progress and answer reach the owner's
// thread; a cancel ends it at once; a test that cannot start says why. ip(8)
// is a stand-in that does nothing: no endpoint is added to this host.
#include "app/path_test_service.h"
#include "tests/support/loopback_port.h"
#include "tests/support/loopback_server.h"
#include "tests/support/process_until.h"
#include "tests/support/stand_in_relay.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <string>

namespace corridex {
namespace {

using testing::processUntil;

// Reads a request's head; GET gets a body it never finishes, PUT's body is
// read to its end.
void serveTestTarget(Descriptor connection, const Cancellation& stop) {
    std::string head;
    std::array<char, std::size_t{16} * 1024> buffer{};
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (!testing::waitReady(connection.get(), POLLIN, stop)) {
            return;
        }
        const ssize_t got = ::recv(connection.get(), buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            return;
        }
        head.append(buffer.data(), static_cast<std::size_t>(got));
    }
    const bool get = head.starts_with("GET ");
    const std::string answer = get ? "HTTP/1.1 200 OK\r\nContent-Length: 1000000000000\r\n\r\n"
                                   : "HTTP/1.1 204 No Content\r\n\r\n";
    ::send(connection.get(), answer.data(), answer.size(), testing::sendFlags);
    while (testing::waitReady(connection.get(), get ? POLLOUT : POLLIN, stop)) {
        const ssize_t moved =
            get ? ::send(connection.get(), buffer.data(), buffer.size(), testing::sendFlags)
                : ::recv(connection.get(), buffer.data(), buffer.size(), 0);
        if (moved <= 0 && errno != EAGAIN) {
            return;
        }
    }
}

struct Loopback {
    testing::LoopbackServer target{serveTestTarget};
    testing::StandInRelay relay{testing::RelayAnswer::tunnel, "me", "s3cret"};

    [[nodiscard]] PathTestSettings settings() const {
        PathTestSettings settings;
        settings.relay = *parseAuthority(relay.target());
        settings.relayCaFile = testing::standInRelayCa();
        settings.login = {"me", "s3cret"};
        settings.uplinks = {testing::loopbackInterface()};
        settings.target = {{"127.0.0.1", target.port()}, "/corridex-test"};
        // The whole test's bound is the lab's to check (its 30 s); here a slow
        // build (the sanitizers') must not cut the steps short.
        settings.longest = std::chrono::milliseconds(30'000);
        settings.longestStep = std::chrono::milliseconds(400);
        return settings;
    }
};

CommandOutput noIp(const std::string& /*path*/, const std::vector<std::string>& /*arguments*/) {
    return {""};
}

TEST(PathTestService, RunsOffTheOwnersThreadAndHandsOnItsStepsAndItsAnswer) {
    const Loopback loopback;
    ASSERT_TRUE(loopback.relay.ok() && loopback.target.ok());
    PathTestService service;
    QSignalSpy progressed(&service, &PathTestService::progressed);
    std::optional<PathTestResult> answer;
    QObject::connect(&service, &PathTestService::finished,
                     [&](const PathTestResult& result) { answer = result; });
    service.start(loopback.settings(), noIp);
    ASSERT_TRUE(processUntil([&] { return answer.has_value(); }));
    EXPECT_FALSE(service.running());
    ASSERT_EQ(answer->uplinks.size(), 1U);
    const UplinkFigures& alone = answer->uplinks.front();
    EXPECT_TRUE(alone.roundTripMs.has_value()) << alone.error;
    EXPECT_GT(alone.downloadBytesPerSecond.value_or(0), 0) << alone.error;
    EXPECT_GT(alone.uploadBytesPerSecond.value_or(0), 0) << alone.error;
    // The stand-in speaks TCP alone: where the system has MPTCP, the path
    // falls back.
    EXPECT_NE(alone.mptcp, std::optional<bool>(true));
    EXPECT_EQ(answer->spread.connections, 4);
    EXPECT_GT(answer->spread.downloadBytesPerSecond.value_or(0), 0) << answer->spread.error;
    EXPECT_EQ(answer->mptcp.has_value(), alone.mptcp.has_value());
    EXPECT_GT(answer->took, std::chrono::milliseconds(0));
    // The latest step is looked at ten times a second: a short one may be
    // passed over, but they come in order and the last is told.
    ASSERT_GE(progressed.count(), 3);
    for (qsizetype i = 1; i < progressed.count(); ++i) {
        EXPECT_GT(progressed.at(i).at(0).toInt(), progressed.at(i - 1).at(0).toInt());
    }
    EXPECT_EQ(progressed.last().at(0).toInt(), progressed.last().at(1).toInt());
    EXPECT_EQ(progressed.last().at(2).toString(),
              alone.mptcp ? "one MPTCP download" : "spread: 4 downloads at once");
}

TEST(PathTestService, ACancelEndsItAtOnce) {
    const Loopback loopback;
    PathTestSettings settings = loopback.settings();
    settings.longest = std::chrono::milliseconds(30'000);
    settings.longestStep = std::chrono::milliseconds(3'500);
    PathTestService service;
    QSignalSpy progressed(&service, &PathTestService::progressed);
    QSignalSpy cancelled(&service, &PathTestService::cancelled);
    QSignalSpy finished(&service, &PathTestService::finished);
    service.start(settings, noIp);
    ASSERT_TRUE(processUntil([&] { return progressed.count() >= 2; }));
    service.cancel();
    EXPECT_TRUE(processUntil([&] { return cancelled.count() == 1; }, 1'000));
    EXPECT_EQ(finished.count(), 0);
}

TEST(PathTestService, SaysWhyItCannotStart) {
    const Loopback loopback;
    PathTestService service;
    QSignalSpy failed(&service, &PathTestService::failed);
    PathTestSettings settings = loopback.settings();
    settings.uplinks = {"wlan9"};
    service.start(settings, noIp);
    ASSERT_TRUE(processUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(failed.at(0).at(0).toString(),
              "--uplink wlan9: this system has no interface of that name");
    settings = loopback.settings();
    settings.relayCaFile = "/nonexistent/ca.pem";
    service.start(settings, noIp);
    ASSERT_TRUE(processUntil([&] { return failed.count() == 2; }));
    EXPECT_TRUE(
        failed.at(1).at(0).toString().startsWith("cannot read the relay's CA certificates"));
}

} // namespace
} // namespace corridex
