// The network status on Qt Core alone: scheduling, follow-up coalescing,
// scans on network changes, probes with their progress and verdict, and a
// probe stopped on its own; the probe scheduler shut down on its own.
#include "app/network_status.h"
#include "tests/support/fixture_files.h"
#include "tests/support/gate.h"
#include "tests/support/process_until.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSignalSpy>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace corridex {
namespace {

using testing::FakeMonitor;
using testing::FakeRunner;
using testing::Gate;
using testing::ToolOutputs;

using testing::processUntil;

// A probe that answers from recorded figures: the first uplink usable at
// median ms, the others lost; it waits at the gate, when given one, and
// notes the uplinks and whether its token was cancelled.
struct RecordedProbe {
    std::vector<Uplink> asked;
    double median = 24;
    Gate* gate = nullptr;
    std::atomic<bool> sawCancel{false};

    ProbeRun run() {
        return [this](const std::vector<Uplink>& uplinks, const Cancellation& cancel,
                      ProbeProgress& progress) {
            asked = uplinks;
            progress.attemptsTotal = 6;
            progress.attemptsDone = 2;
            if (gate != nullptr) {
                gate->wait();
            }
            sawCancel = cancel.cancelled();
            ProbeReport report;
            report.paths.push_back(
                summarize(uplinks.at(0), "192.0.2.10:443", {{median}, {median}, {median}}, ""));
            report.usable = {{uplinks.at(0).interface, median}};
            return report;
        };
    }
};

class Status : public ::testing::Test {
  protected:
    void make(CommandRunner run, const std::function<RouteMonitorOpening()>& openMonitor,
              ProbeRun probe = {}) {
        status_ = std::make_unique<NetworkStatus>(
            ScanSource(std::move(run), std::chrono::system_clock::now, {"en_US", "UTC"}),
            probe ? std::move(probe) : probe_.run(), openMonitor);
    }
    void make(const std::function<RouteMonitorOpening()>& openMonitor = noMonitor) {
        make(fake_.runner(), openMonitor);
    }
    static RouteMonitorOpening noMonitor() { return Reason{"not in this test"}; }

    // Scans delivered, counted by the signal.
    [[nodiscard]] bool waitForScans(const QSignalSpy& ready, int scans) const {
        return processUntil([&] { return ready.count() >= scans && !status_->scanning(); });
    }

    FakeRunner fake_{ToolOutputs::fromFixtures("vpn-wireguard-utun")};
    RecordedProbe probe_;
    std::unique_ptr<NetworkStatus> status_;
};

TEST_F(Status, ScansAtStartAndRunsOneFollowUpForManyRequests) {
    Gate gate;
    CommandRunner recorded = fake_.runner();
    make(
        [&](const std::string& path, const std::vector<std::string>& arguments) {
            gate.wait();
            return recorded(path, arguments);
        },
        noMonitor);
    QSignalSpy started(status_.get(), &NetworkStatus::scanStarted);
    QSignalSpy ready(status_.get(), &NetworkStatus::scanReady);
    EXPECT_EQ(status_->lastScan(), nullptr);
    status_->start();
    ASSERT_TRUE(processUntil([&] { return gate.waiting() > 0; }));
    EXPECT_TRUE(status_->scanning());
    for (int press = 0; press < 3; ++press) {
        status_->scanNow();
    }
    EXPECT_TRUE(status_->scheduler().followUpPending());
    gate.open();
    ASSERT_TRUE(waitForScans(ready, 2));
    QCoreApplication::processEvents();
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(ready.count(), 2);
    EXPECT_EQ(fake_.calls().size(), 10u);
    ASSERT_NE(status_->lastScan(), nullptr);
    EXPECT_EQ(status_->lastScan()->facts.tunnels, std::vector<std::string>{"utun3"});
}

TEST_F(Status, ScansOnceForABurstOfNetworkChanges) {
    auto changes = std::make_shared<SignalPipe>();
    make([changes] { return RouteMonitorOpening{std::make_unique<FakeMonitor>(changes)}; });
    EXPECT_TRUE(status_->followsNetworkChanges());
    QSignalSpy ready(status_.get(), &NetworkStatus::scanReady);
    status_->start();
    ASSERT_TRUE(waitForScans(ready, 1));
    for (int i = 0; i < 5; ++i) {
        changes->ring();
    }
    ASSERT_TRUE(waitForScans(ready, 2));
    // Past the quiet time nothing more is due.
    processUntil([] { return false; }, 700);
    EXPECT_EQ(ready.count(), 2);
    EXPECT_EQ(fake_.calls().size(), 10u);
}

TEST_F(Status, WithoutAMonitorScansOnlyWhenAsked) {
    make([] { return RouteMonitorOpening{Reason{"Permission denied"}}; });
    EXPECT_FALSE(status_->followsNetworkChanges());
    QSignalSpy ready(status_.get(), &NetworkStatus::scanReady);
    status_->start();
    ASSERT_TRUE(waitForScans(ready, 1));
    status_->scanNow();
    ASSERT_TRUE(waitForScans(ready, 2));
    EXPECT_EQ(fake_.calls().size(), 10u);
}

TEST_F(Status, ProbesTheLastScansUplinksAndSaysWhenTheVerdictChanges) {
    Gate gate;
    probe_.gate = &gate;
    make();
    QSignalSpy ready(status_.get(), &NetworkStatus::scanReady);
    QSignalSpy progressed(status_.get(), &NetworkStatus::probeProgressed);
    QSignalSpy probed(status_.get(), &NetworkStatus::probeReady);
    QSignalSpy verdicts(status_.get(), &NetworkStatus::verdictChanged);
    status_->probeNow(); // no scan yet: no uplinks to probe
    EXPECT_FALSE(status_->probing());
    status_->start();
    ASSERT_TRUE(waitForScans(ready, 1));

    status_->probeNow();
    EXPECT_TRUE(status_->probing());
    status_->probeNow(); // one probe at a time
    ASSERT_TRUE(processUntil([&] { return !progressed.isEmpty(); }));
    EXPECT_EQ(progressed.first().at(0).toInt(), 2);
    EXPECT_EQ(progressed.first().at(1).toInt(), 6);
    gate.open();
    ASSERT_TRUE(processUntil([&] { return !status_->probing(); }));
    EXPECT_EQ(probed.count(), 1);
    EXPECT_EQ(probe_.asked, (std::vector<Uplink>{{"en0", PathKind::wifi},
                                                 {"en5", PathKind::ethernet},
                                                 {"utun3", PathKind::tunnel}}));
    EXPECT_EQ(status_->verdict(), "1 usable path: en0 24 ms");
    ASSERT_EQ(verdicts.count(), 1);
    EXPECT_EQ(verdicts.first().at(0).toString(), "1 usable path: en0 24 ms");

    // The same verdict again is no change; another is.
    status_->probeNow();
    ASSERT_TRUE(processUntil([&] { return probed.count() == 2; }));
    EXPECT_EQ(verdicts.count(), 1);
    probe_.median = 31;
    status_->probeNow();
    ASSERT_TRUE(processUntil([&] { return probed.count() == 3; }));
    ASSERT_EQ(verdicts.count(), 2);
    EXPECT_EQ(verdicts.last().at(0).toString(), "1 usable path: en0 31 ms");
}

TEST_F(Status, StopsOneProbeAndKeepsScanning) {
    Gate gate;
    probe_.gate = &gate;
    make();
    QSignalSpy ready(status_.get(), &NetworkStatus::scanReady);
    QSignalSpy probed(status_.get(), &NetworkStatus::probeReady);
    QSignalSpy cancelled(status_.get(), &NetworkStatus::probeCancelled);
    status_->start();
    ASSERT_TRUE(waitForScans(ready, 1));
    status_->probeNow();
    ASSERT_TRUE(processUntil([&] { return gate.waiting() > 0; }));
    status_->cancelProbe();
    gate.open();
    ASSERT_TRUE(processUntil([&] { return !status_->probing(); }));
    EXPECT_TRUE(probe_.sawCancel);
    EXPECT_EQ(cancelled.count(), 1);
    EXPECT_EQ(probed.count(), 0);
    EXPECT_FALSE(status_->lastProbe().has_value());
    EXPECT_EQ(status_->verdict(), "");
    // The status's own work goes on: another scan and another probe.
    status_->scanNow();
    ASSERT_TRUE(waitForScans(ready, 2));
    status_->probeNow();
    ASSERT_TRUE(processUntil([&] { return probed.count() == 1; }));
    EXPECT_FALSE(probe_.sawCancel);
}

TEST_F(Status, ProbesByItselfAfterEachScanAndEveryInterval) {
    make();
    RecordedProbe light;
    status_->probeRegularly(light.run(), std::chrono::milliseconds(100));
    QSignalSpy probed(status_.get(), &NetworkStatus::probeReady);
    status_->start();
    // After the first scan, then again each interval after the last ended.
    ASSERT_TRUE(processUntil([&] { return probed.count() >= 3; }));
    EXPECT_EQ(light.asked.size(), 3u); // the scan's three uplinks
    EXPECT_TRUE(probe_.asked.empty());
    // Asked for, a probe uses the full probe rather than the light one.
    ASSERT_TRUE(processUntil([&] { return !status_->probing(); }));
    const auto before = probed.count();
    status_->probeNow();
    ASSERT_TRUE(processUntil([&] { return probed.count() > before; }));
    EXPECT_EQ(probe_.asked.size(), 3u);
}

TEST_F(Status, AProbeDueDuringAnotherFollowsItAndNoneWithoutARoute) {
    Gate gate;
    RecordedProbe light;
    light.gate = &gate;
    make();
    status_->probeRegularly(light.run(), std::chrono::hours(1));
    QSignalSpy ready(status_.get(), &NetworkStatus::scanReady);
    QSignalSpy probed(status_.get(), &NetworkStatus::probeReady);
    status_->start();
    ASSERT_TRUE(processUntil([&] { return gate.waiting() > 0; }));
    // A scan ends while the first probe runs: its probe waits for that one,
    // long before the interval.
    status_->scanNow();
    ASSERT_TRUE(waitForScans(ready, 2));
    EXPECT_EQ(gate.waiting(), 1);
    gate.open();
    ASSERT_TRUE(processUntil([&] { return probed.count() == 2; }));

    // A scan without a default route sends nothing and says so.
    ToolOutputs routeless = ToolOutputs::fromFixtures("vpn-wireguard-utun");
    routeless.route = "route: writing to routing socket: not in table\n";
    FakeRunner noRoute(routeless);
    make(noRoute.runner(), noMonitor, probe_.run());
    status_->probeRegularly(light.run(), std::chrono::milliseconds(50));
    QSignalSpy skipped(status_.get(), &NetworkStatus::probeSkipped);
    QSignalSpy none(status_.get(), &NetworkStatus::probeReady);
    status_->start();
    ASSERT_TRUE(processUntil([&] { return skipped.count() >= 2; }));
    EXPECT_EQ(none.count(), 0);
}

TEST_F(Status, StartsNothingOnceShutDown) {
    make();
    QSignalSpy ready(status_.get(), &NetworkStatus::scanReady);
    status_->start();
    ASSERT_TRUE(waitForScans(ready, 1));
    status_->shutDown();
    status_->scanNow();
    status_->probeNow();
    EXPECT_FALSE(status_->scanning());
    EXPECT_FALSE(status_->probing());
    EXPECT_EQ(fake_.calls().size(), 5u);
}

// The status's own token ends its probes; shut down alone, the scheduler
// must end its running probe itself and deliver nothing of it.
TEST(ProbeScheduler, ShutDownAloneEndsTheRunningProbeAndDeliversNothing) {
    Gate gate;
    RecordedProbe probe;
    probe.gate = &gate;
    ProbeScheduler probes(probe.run(), std::make_shared<Cancellation>());
    QSignalSpy ready(&probes, &ProbeScheduler::probeReady);
    QSignalSpy cancelled(&probes, &ProbeScheduler::probeCancelled);
    NetworkFacts facts;
    facts.ethernetCandidates = {"en5"};
    facts.activeInterfaces = {"en5"};
    probes.scanned(facts);
    probes.probeNow();
    ASSERT_TRUE(processUntil([&] { return gate.waiting() > 0; }));
    probes.shutDown();
    gate.open();
    ASSERT_TRUE(processUntil([&] { return !probes.running(); }));
    EXPECT_TRUE(probe.sawCancel);
    EXPECT_EQ(probe.asked, (std::vector<Uplink>{{"en5", PathKind::ethernet}}));
    EXPECT_EQ(ready.count(), 0);
    EXPECT_EQ(cancelled.count(), 0);
    probes.probeNow();
    EXPECT_FALSE(probes.running());
}

} // namespace
} // namespace corridex

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
