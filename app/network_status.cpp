#include "app/network_status.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <utility>

namespace corridex {
namespace {

std::unique_ptr<RouteMonitor> monitorOf(RouteMonitorOpening opening) {
    auto* monitor = std::get_if<std::unique_ptr<RouteMonitor>>(&opening);
    return monitor != nullptr ? std::move(*monitor) : nullptr;
}

std::chrono::milliseconds untilDue(ChangeDebounce::Clock::time_point due) {
    return std::chrono::ceil<std::chrono::milliseconds>(due - ChangeDebounce::Clock::now());
}

} // namespace

NetworkStatus::NetworkStatus(ScanSource source, ProbeRun probe,
                             const std::function<RouteMonitorOpening()>& openMonitor,
                             QObject* parent)
    : QObject(parent), cancellation_(source.cancellation), scheduler_(std::move(source)),
      probe_(std::move(probe)), monitor_(monitorOf(openMonitor())) {
    connect(&scheduler_, &ScanScheduler::scanStarted, this, &NetworkStatus::scanStarted);
    connect(&scheduler_, &ScanScheduler::scanFinished, this, &NetworkStatus::scanFinished);
    changeDue_.setSingleShot(true);
    connect(&changeDue_, &QTimer::timeout, this, &NetworkStatus::changeSettled);
    regularDue_.setSingleShot(true);
    connect(&regularDue_, &QTimer::timeout, this, &NetworkStatus::regularProbeDue);
    probeTicker_.setInterval(100);
    connect(&probeTicker_, &QTimer::timeout, this, &NetworkStatus::reportProgress);
    // Quitting ends the running jobs at once rather than when this object
    // goes.
    if (QCoreApplication::instance() != nullptr) {
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &NetworkStatus::shutDown);
    }
}

NetworkStatus::~NetworkStatus() {
    shutDown();
    scheduler_.disconnect(this);
}

const std::vector<Card>& NetworkStatus::shownCards() const {
    if (const ScanResult* result = lastScan_.get()) {
        return result->shown;
    }
    return noCards_;
}

void NetworkStatus::start() {
    if (monitor_ != nullptr) {
        auto* notifier = new QSocketNotifier(monitor_->descriptor(), QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this,
                &NetworkStatus::networkMessagesArrived);
    }
    scanNow();
}

void NetworkStatus::scanNow() {
    scheduler_.request();
}

void NetworkStatus::probeRegularly(ProbeRun run, std::chrono::milliseconds interval) {
    regularProbe_ = std::move(run);
    regularDue_.setInterval(interval);
}

void NetworkStatus::probeNow() {
    startProbe(probe_);
}

void NetworkStatus::regularProbeDue() {
    if (shutDown_ || !lastScan_ || !regularProbe_) {
        return;
    }
    if (probes_.running()) {
        regularWaiting_ = true;
        return;
    }
    if (!hasDefaultRoute(lastScan_->report.facts)) {
        // Nothing would leave; the next scan (a route coming back is a
        // network change) or the next interval tries again.
        regularDue_.start();
        emit probeSkipped();
        return;
    }
    startProbe(regularProbe_);
}

void NetworkStatus::startProbe(const ProbeRun& run) {
    if (shutDown_ || probes_.running() || !lastScan_) {
        return;
    }
    regularDue_.stop();
    probeCancellation_ = std::make_shared<Cancellation>(cancellation_);
    probeCount_ = std::make_shared<ProbeProgress>();
    probeTicker_.start();
    // The worker gets its own copies: the probe, the uplinks, its token and
    // its counts.
    probes_.start([probe = run, uplinks = uplinksOf(lastScan_->report.facts),
                   cancel = probeCancellation_,
                   count = probeCount_] { return probe(uplinks, *cancel, *count); });
    emit probeStarted();
}

void NetworkStatus::cancelProbe() {
    if (probeCancellation_ != nullptr) {
        probeCancellation_->cancel();
    }
}

void NetworkStatus::shutDown() {
    shutDown_ = true;
    changeDue_.stop();
    probeTicker_.stop();
    regularDue_.stop();
    scheduler_.shutDown();
    cancellation_->cancel();
    tunnel_.stop();
}

void NetworkStatus::startTunnel(TunnelSettings settings, CommandRunner runner) {
    if (settings.uplinks.empty() && lastScan_ != nullptr) {
        for (const Uplink& uplink : uplinksOf(lastScan_->report.facts)) {
            settings.uplinks.push_back(uplink.interface);
        }
    }
    tunnel_.start(std::move(settings), std::move(runner));
}

void NetworkStatus::networkMessagesArrived() {
    if (monitor_->drainChanges() == 0) {
        return;
    }
    debounce_.noteChange(ChangeDebounce::Clock::now());
    changeDue_.start(untilDue(*debounce_.due()));
}

void NetworkStatus::changeSettled() {
    if (debounce_.takeDue(ChangeDebounce::Clock::now())) {
        scheduler_.request(); // during a scan: one follow-up when it ends
    } else if (const auto due = debounce_.due()) {
        changeDue_.start(untilDue(*due));
    }
}

void NetworkStatus::scanFinished(std::shared_ptr<const ScanResult> result) {
    lastScan_ = std::move(result);
    emit scanReady(lastScan_->report);
    regularProbeDue(); // the new scan's uplinks, at once
}

void NetworkStatus::reportProgress() {
    const int total = probeCount_->attemptsTotal;
    if (total > 0) {
        emit probeProgressed(probeCount_->attemptsDone, total);
    }
}

void NetworkStatus::probeFinished(ProbeReport&& report) {
    probeTicker_.stop();
    const bool cancelled = probeCancellation_->cancelled();
    probeCancellation_.reset();
    if (shutDown_) {
        return;
    }
    if (cancelled) {
        emit probeCancelled();
    } else {
        reportProgress();
        lastProbe_ = std::move(report);
        emit probeReady(*lastProbe_);
        std::string verdict = verdictText(*lastProbe_);
        if (verdict != verdict_) {
            verdict_ = std::move(verdict);
            emit verdictChanged(QString::fromStdString(verdict_));
        }
    }
    if (regularProbe_) {
        regularDue_.start(); // the interval counts from the last probe's end
    }
    if (std::exchange(regularWaiting_, false)) {
        regularProbeDue();
    }
}

} // namespace corridex
