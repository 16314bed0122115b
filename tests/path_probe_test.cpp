// Path probes: the figures and verdict from attempts, the uplinks from the
// facts, target parsing, and real connects over loopback only.
#include "probe/path_probe.h"
#include "system/descriptor.h"
#include "tests/support/loopback_port.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace corridex {
namespace {

// The loopback interface's name on this system ("lo", "lo0").
const std::string& loopback() {
    static const std::string name = testing::loopbackInterface();
    return name;
}

std::vector<ProbeAttempt> attempts(const std::vector<std::optional<double>>& trips) {
    std::vector<ProbeAttempt> list;
    list.reserve(trips.size());
    for (const auto& trip : trips) {
        list.push_back({trip});
    }
    return list;
}

TEST(PathSummary, ComputesTheFiguresAndTheVerdict) {
    const Uplink en0{"en0", PathKind::wifi};
    struct Case {
        const char* what;
        std::vector<std::optional<double>> trips;
        std::optional<double> min, median, max, jitter;
        double loss;
        int answered;
        bool usable;
    };
    const std::optional<double> lost;
    const Case cases[] = {
        // what, round trips, min, median, max, jitter, loss, answered, usable
        {"all answered", {10, 30, 20, 40}, 10, 25, 40, (20 + 10 + 20) / 3.0, 0, 4, true},
        {"one lost in ten: usable",
         {10, 10, 10, lost, 10, 10, 10, 10, 10, 10},
         10,
         10,
         10,
         0,
         10,
         9,
         true},
        {"two lost in ten: 20 % is not under 20 %",
         {10, lost, 10, 10, lost, 10, 10, 10, 10, 10},
         10,
         10,
         10,
         0,
         20,
         8,
         false},
        {"all lost", {lost, lost}, {}, {}, {}, {}, 100, 0, false},
        {"one answer: no jitter", {12.5}, 12.5, 12.5, 12.5, {}, 0, 1, true},
        {"no attempt", {}, {}, {}, {}, {}, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PathResult result = summarize(en0, "t:1", attempts(c.trips), "Connection timed out");
        EXPECT_EQ(result.answered, c.answered);
        EXPECT_EQ(result.minMs, c.min);
        EXPECT_EQ(result.medianMs, c.median);
        EXPECT_EQ(result.maxMs, c.max);
        ASSERT_EQ(result.jitterMs.has_value(), c.jitter.has_value());
        if (c.jitter) {
            EXPECT_DOUBLE_EQ(*result.jitterMs, *c.jitter);
        }
        EXPECT_DOUBLE_EQ(result.lossPercent, c.loss);
        EXPECT_EQ(result.usable, c.usable);
        EXPECT_EQ(result.lastError.empty(), c.answered == static_cast<int>(c.trips.size()));
    }
}

TEST(PathVerdict, LeadsWithTheUsablePaths) {
    ProbeReport report;
    EXPECT_EQ(verdictText(report), "0 usable paths");
    report.usable = {{"en0", 24.2}};
    EXPECT_EQ(verdictText(report), "1 usable path: en0 24 ms");
    report.usable = {{"en0", 24.2}, {"en5", 30.6}};
    EXPECT_EQ(verdictText(report), "2 usable paths: en0 24 ms, en5 31 ms");
}

// An uplink usable to two targets stands in the verdict once, with its best
// median, and the verdict is ordered best first.
TEST(PathVerdict, TakesAnUplinksBestMedianAmongItsTargets) {
    const std::vector<Uplink> uplinks = {{loopback(), PathKind::ethernet}};
    testing::LoopbackPort a(testing::LoopbackPort::Mode::refusing);
    testing::LoopbackPort b(testing::LoopbackPort::Mode::refusing);
    ASSERT_TRUE(a.ok() && b.ok());
    const ProbeSettings quick{.attempts = 2,
                              .interval = std::chrono::milliseconds(1),
                              .timeout = std::chrono::milliseconds(500)};
    const ProbeReport report = probeAll(uplinks,
                                        {std::get<ProbeTarget>(resolveProbeTarget(a.target())),
                                         std::get<ProbeTarget>(resolveProbeTarget(b.target()))},
                                        quick);
    ASSERT_EQ(report.paths.size(), 2u);
    ASSERT_EQ(report.usable.size(), 1u);
    EXPECT_EQ(report.usable[0].first, loopback());
    EXPECT_DOUBLE_EQ(report.usable[0].second,
                     std::min(*report.paths[0].medianMs, *report.paths[1].medianMs));
}

TEST(Uplinks, AreTheActiveWifiTheCandidatesAndTheTunnels) {
    NetworkFacts facts;
    facts.activeInterfaces = {"en0", "en5", "utun3"};
    facts.wifi.device = "en0";
    facts.ethernetCandidates = {"en5"};
    facts.tunnels = {"utun3"};
    EXPECT_EQ(uplinksOf(facts), (std::vector<Uplink>{{"en0", PathKind::wifi},
                                                     {"en5", PathKind::ethernet},
                                                     {"utun3", PathKind::tunnel}}));
    facts.activeInterfaces = {"en5", "utun3"}; // Wi-Fi not active
    EXPECT_EQ(uplinksOf(facts).front(), (Uplink{"en5", PathKind::ethernet}));
}

TEST(ProbeTargets, ParseNumericAddresses) {
    for (const char* text : {"127.0.0.1:443", "[::1]:8443", "10.0.0.1:1", "10.0.0.1:65535"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(std::holds_alternative<ProbeTarget>(resolveProbeTarget(text)));
    }
    for (const char* text :
         {":443", "1.2.3.4:", "1.2.3.4:0", "1.2.3.4:65536", "1.2.3.4:x", "[::1]443", "::1:443"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(std::holds_alternative<ProbeTargetError>(resolveProbeTarget(text)));
    }
}

TEST(ProbeTargets, RefuseWhatTheSystemAnswersItself) {
    sockaddr_storage own{};
    auto& ownV4 = reinterpret_cast<sockaddr_in&>(own);
    ownV4.sin_family = AF_INET;
    ::inet_pton(AF_INET, "192.0.2.7", &ownV4.sin_addr);
    struct Case {
        const char* target;
        const char* refusal; // empty: accepted
    };
    const Case cases[] = {
        {"0.0.0.0:8443", "'0.0.0.0:8443': an unspecified address"},
        {"[::]:443", "'[::]:443': an unspecified address"},
        {"127.0.0.1:22", "'127.0.0.1:22': a loopback address"},
        {"127.9.9.9:22", "'127.9.9.9:22': a loopback address"},
        {"[::1]:443", "'[::1]:443': a loopback address"},
        {"[::ffff:127.0.0.1]:443", "'[::ffff:127.0.0.1]:443': a loopback address"},
        {"224.0.0.1:80", "'224.0.0.1:80': a multicast address"},
        {"[ff02::1]:443", "'[ff02::1]:443': a multicast address"},
        {"255.255.255.255:80", "'255.255.255.255:80': the broadcast address"},
        {"[fe80::1]:443", "'[fe80::1]:443': a link-local address needs its interface"},
        {"192.0.2.7:443", "'192.0.2.7:443': one of this host's own addresses"},
        {"[::ffff:192.0.2.7]:443", "'[::ffff:192.0.2.7]:443': one of this host's own addresses"},
        {"192.0.2.10:443", ""},
        {"[2001:db8::1]:443", ""},
        {"[fe80::1%lo]:443", ""},
        {"10.0.0.1:65535", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto resolved = resolveProbeTarget(c.target);
        const auto* target = std::get_if<ProbeTarget>(&resolved);
        ASSERT_NE(target, nullptr);
        const std::optional<ProbeTargetError> refusal = refusedTarget(*target, {own});
        if (*c.refusal == '\0') {
            EXPECT_FALSE(refusal.has_value()) << refusal->message;
        } else {
            ASSERT_TRUE(refusal.has_value());
            EXPECT_TRUE(refusal->message.starts_with(c.refusal)) << refusal->message;
        }
    }
    // The host's own addresses as the system lists them are refused too.
    for (const sockaddr_storage& address : hostAddresses()) {
        ProbeTarget target;
        target.address = address;
        target.text = "own";
        EXPECT_TRUE(refusedTarget(target, hostAddresses()).has_value());
    }
}

TEST(ProbeTargets, SayWhichAddressANameStandsForAndEscapeControlCharacters) {
    // localhost is in every hosts file; a name's target names the address
    // it probes.
    auto named = resolveProbeTarget("localhost:443");
    ASSERT_TRUE(std::holds_alternative<ProbeTarget>(named));
    const std::string& text = std::get<ProbeTarget>(named).text;
    EXPECT_TRUE(text == "localhost:443 (127.0.0.1)" || text == "localhost:443 (::1)") << text;
    EXPECT_EQ(std::get<ProbeTarget>(resolveProbeTarget("192.0.2.10:443")).text, "192.0.2.10:443");

    auto hostile = resolveProbeTarget("x\x1b[2J\n:99999");
    ASSERT_TRUE(std::holds_alternative<ProbeTargetError>(hostile));
    EXPECT_EQ(std::get<ProbeTargetError>(hostile).message,
              "'x\\x1b[2J\\x0a:99999': port out of range (1 to 65535)");
}

// Real connects, to loopback only.
TEST(ProbePath, MeasuresOverTheBoundInterface) {
    ASSERT_FALSE(loopback().empty()) << "no loopback interface";
    testing::LoopbackPort listener(testing::LoopbackPort::Mode::listening);
    ASSERT_TRUE(listener.ok());
    const std::string& open = listener.target();
    const ProbeSettings quick{.attempts = 3,
                              .interval = std::chrono::milliseconds(1),
                              .timeout = std::chrono::milliseconds(500)};

    const auto target = [](const std::string& text) {
        return std::get<ProbeTarget>(resolveProbeTarget(text));
    };
    const PathResult listening = probePath({loopback(), PathKind::ethernet}, target(open), quick);
    EXPECT_EQ(listening.answered, 3);
    EXPECT_TRUE(listening.usable);
    listener.close(); // now refused: the far end still answers
    const PathResult refused = probePath({loopback(), PathKind::ethernet}, target(open), quick);
    EXPECT_EQ(refused.answered, 3);
    const PathResult missing = probePath({"nosuchif0", PathKind::wifi}, target(open), quick);
    EXPECT_EQ(missing.answered, 0);
    EXPECT_FALSE(missing.usable);
    EXPECT_EQ(missing.lastError, testing::missingInterfaceText("nosuchif0"));

    // All paths at once, in order, each attempt counted as it ends.
    ProbeProgress progress;
    const ProbeReport all =
        probeAll({{loopback(), PathKind::ethernet}, {"nosuchif0", PathKind::wifi}}, {target(open)},
                 quick, nullptr, &progress);
    ASSERT_EQ(all.paths.size(), 2u);
    EXPECT_EQ(all.paths[0].uplink.interface, loopback());
    EXPECT_EQ(all.paths[1].uplink.interface, "nosuchif0");
    ASSERT_EQ(all.usable.size(), 1u);
    EXPECT_EQ(all.usable[0].first, loopback());
    EXPECT_EQ(progress.attemptsTotal, 6);
    EXPECT_EQ(progress.attemptsDone, 6);
}

// Tens of thousands of uplinks (a listing of 35,000 interfaces is under the
// output cap): a bounded number is probed, the rest counted, nothing aborts.
TEST(ProbeAll, ProbesABoundedNumberOfUplinksAndCountsTheRest) {
    testing::LoopbackPort refusing(testing::LoopbackPort::Mode::refusing);
    ASSERT_TRUE(refusing.ok());
    const auto target = std::get<ProbeTarget>(resolveProbeTarget(refusing.target()));
    std::vector<Uplink> uplinks;
    uplinks.push_back({loopback(), PathKind::ethernet});
    for (int i = 0; i < 35'000; ++i) {
        uplinks.push_back({"nosuch" + std::to_string(i), PathKind::ethernet});
    }
    ProbeProgress progress;
    const ProbeSettings quick{.attempts = 2,
                              .interval = std::chrono::milliseconds(1),
                              .timeout = std::chrono::milliseconds(500)};
    const ProbeReport report = probeAll(uplinks, {target}, quick, nullptr, &progress);
    ASSERT_EQ(report.paths.size(), maxProbedUplinks);
    EXPECT_EQ(report.uplinksLeftOut, uplinks.size() - maxProbedUplinks);
    EXPECT_EQ(progress.attemptsTotal, static_cast<int>(2 * maxProbedUplinks));
    EXPECT_EQ(progress.attemptsDone, progress.attemptsTotal);
    EXPECT_EQ(report.paths[0].answered, 2);          // loopback: refused, which is an answer
    EXPECT_FALSE(report.paths[1].lastError.empty()); // the system says why
    EXPECT_TRUE(verdictText(report).starts_with("1 usable path: " + loopback() + " "))
        << verdictText(report);
}

// A stop between attempts: no attempt starts after it. Counted at the far
// end, by the connections that reached it, not by time.
TEST(ProbePath, SendsNothingMoreOnceStopped) {
    testing::LoopbackPort listener(testing::LoopbackPort::Mode::listening);
    ASSERT_TRUE(listener.ok());
    const auto target = std::get<ProbeTarget>(resolveProbeTarget(listener.target()));
    const auto cancel = std::make_shared<Cancellation>();
    const ProbeSettings slow{.attempts = 5,
                             .interval = std::chrono::milliseconds(400),
                             .timeout = std::chrono::milliseconds(500)};
    std::thread stopper([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150)); // in the first pause
        cancel->cancel();
    });
    const PathResult path = probePath({loopback(), PathKind::ethernet}, target, slow, cancel.get());
    stopper.join();
    EXPECT_EQ(path.attempts.size(), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // past when a second would start
    EXPECT_EQ(listener.acceptWaiting(), 1);
}

// A loopback listener whose accept queue is full: the kernel drops further
// SYNs, so a connect to it waits until it times out or is cancelled.
TEST(ProbePath, StopsAtACancellationAndSaysSo) {
    const Descriptor listener(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), length), 0);
    ASSERT_EQ(::listen(listener.get(), 0), 0);
    ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
    std::vector<Descriptor> queued;
    for (int i = 0; i < 3; ++i) {
        queued.emplace_back(::socket(AF_INET, SOCK_STREAM, 0));
        const int fd = queued.back().get();
        ASSERT_EQ(::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
        // In the queue, or (once it is full) waiting for an answer.
        const int connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), length);
        ASSERT_TRUE(connected == 0 || errno == EINPROGRESS);
    }
    const auto target = std::get<ProbeTarget>(
        resolveProbeTarget("127.0.0.1:" + std::to_string(ntohs(address.sin_port))));

    auto owner = std::make_shared<Cancellation>();
    const auto job = std::make_shared<Cancellation>(owner);
    const ProbeSettings patient{.attempts = 3,
                                .interval = std::chrono::milliseconds(10),
                                .timeout = std::chrono::seconds(30)};
    std::thread stopper([job] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        job->cancel();
    });
    const auto started = std::chrono::steady_clock::now();
    const PathResult path = probePath({loopback(), PathKind::ethernet}, target, patient, job.get());
    stopper.join();
    // Loose bound: the cancellation, not the 30 s limit, ended it.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    EXPECT_EQ(path.answered, 0);
    EXPECT_EQ(path.attempts.size(), 1u); // none started after the stop
    EXPECT_EQ(path.lastError, "cancelled");
    EXPECT_FALSE(owner->cancelled());
}

} // namespace
} // namespace corridex

namespace corridex {
namespace {

TEST(ProbeRunForTargets, ARefusedTargetIsEveryPathsReasonAndNothingIsSent) {
    const ProbeRun run = probeRunForTargets({"192.0.2.10:443", "127.0.0.1:443"}, {});
    Cancellation cancel;
    ProbeProgress progress;
    const ProbeReport report =
        run({{"en0", PathKind::wifi}, {"en5", PathKind::ethernet}}, cancel, progress);
    ASSERT_EQ(report.paths.size(), 2u);
    for (const PathResult& path : report.paths) {
        EXPECT_TRUE(path.attempts.empty());
        EXPECT_FALSE(path.usable);
        EXPECT_TRUE(path.lastError.starts_with("cannot probe '127.0.0.1:443': a loopback address"))
            << path.lastError;
    }
    EXPECT_EQ(progress.attemptsTotal, 0);
    EXPECT_TRUE(report.usable.empty());
}

} // namespace
} // namespace corridex
