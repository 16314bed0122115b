#include "app/network_status.h"

#include "probe/uplink.h"
#include "report/probe_report.h"
#include "tunnel/uplinks/uplink_role.h"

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
      probes_(std::move(probe), cancellation_), monitor_(monitorOf(openMonitor())) {
    connect(&scheduler_, &ScanScheduler::scanStarted, this, &NetworkStatus::scanStarted);
    connect(&scheduler_, &ScanScheduler::scanFinished, this, &NetworkStatus::scanFinished);
    connect(&probes_, &ProbeScheduler::probeStarted, this, &NetworkStatus::probeStarted);
    connect(&probes_, &ProbeScheduler::probeProgressed, this, &NetworkStatus::probeProgressed);
    connect(&probes_, &ProbeScheduler::probeReady, this, &NetworkStatus::probeReady);
    connect(&probes_, &ProbeScheduler::probeCancelled, this, &NetworkStatus::probeCancelled);
    connect(&probes_, &ProbeScheduler::probeSkipped, this, &NetworkStatus::probeSkipped);
    connect(&probes_, &ProbeScheduler::verdictChanged, this, &NetworkStatus::verdictChanged);
    changeDue_.setSingleShot(true);
    connect(&changeDue_, &QTimer::timeout, this, &NetworkStatus::changeSettled);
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
    probes_.disconnect(this);
}

const std::vector<Card>& NetworkStatus::shownCards() const {
    if (const ScanResult* result = lastScan_.get()) {
        return result->shown;
    }
    return noCards_;
}

std::optional<std::string> NetworkStatus::reportToCopy() const {
    if (lastScan_ == nullptr) {
        return std::nullopt;
    }
    return reportText(lastScan_->report, lastProbe());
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

void NetworkStatus::shutDown() {
    shutDown_ = true;
    changeDue_.stop();
    probes_.shutDown();
    scheduler_.shutDown();
    cancellation_->cancel();
    systemProxy_.finish(); // the settings from before put back before the tunnel ends
    tunnel_.stop();
    pathTest_.cancel();
}

void NetworkStatus::testPaths(PathTestSettings settings) {
    if (shutDown_) {
        return;
    }
    if (settings.uplinks.empty() && lastScan_ != nullptr) {
        settings.uplinks = uplinkNamesOf(lastScan_->report.facts);
    }
    pathTest_.start(std::move(settings));
}

void NetworkStatus::startTunnel(TunnelSettings settings, CommandRunner runner) {
    if (shutDown_) {
        return; // quitting: a switch still on starts nothing
    }
    if (lastScan_ != nullptr) {
        if (settings.uplinks.empty()) {
            settings.uplinks = uplinkNamesOf(lastScan_->report.facts);
        }
        // The Mac knows a phone's tether by its hardware port, which only the
        // scan reads: it starts as a backup.
        settings.phoneTethers = phoneTethersOf(lastScan_->report.facts);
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
    probes_.scanned(lastScan_->report.facts);
    emit scanReady(lastScan_->report);
    probes_.probeIfDue(); // the new scan's uplinks, at once
}

} // namespace corridex
