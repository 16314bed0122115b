#include "app/probe_scheduler.h"

#include "probe/probe_figures.h"

#include <utility>

namespace corridex {

ProbeScheduler::ProbeScheduler(ProbeRun probe, std::shared_ptr<const Cancellation> cancellation,
                               QObject* parent)
    : QObject(parent), cancellation_(std::move(cancellation)), probe_(std::move(probe)) {
    regularDue_.setSingleShot(true);
    connect(&regularDue_, &QTimer::timeout, this, &ProbeScheduler::probeIfDue);
    ticker_.setInterval(100);
    connect(&ticker_, &QTimer::timeout, this, &ProbeScheduler::reportProgress);
}

ProbeScheduler::~ProbeScheduler() {
    shutDown();
}

void ProbeScheduler::probeRegularly(ProbeRun run, std::chrono::milliseconds interval) {
    regularProbe_ = std::move(run);
    regularDue_.setInterval(interval);
}

void ProbeScheduler::scanned(const NetworkFacts& facts) {
    uplinks_ = uplinksOf(facts);
    routed_ = hasDefaultRoute(facts);
}

void ProbeScheduler::probeNow() {
    start(probe_);
}

void ProbeScheduler::cancel() {
    if (running_ != nullptr) {
        running_->cancel();
    }
}

void ProbeScheduler::shutDown() {
    shutDown_ = true;
    ticker_.stop();
    regularDue_.stop();
    cancel();
}

void ProbeScheduler::probeIfDue() {
    if (shutDown_ || !uplinks_ || !regularProbe_) {
        return;
    }
    if (running()) {
        regularWaiting_ = true;
        return;
    }
    if (!routed_) {
        // Nothing would leave; the next scan (a route coming back is a
        // network change) or the next interval tries again.
        regularDue_.start();
        emit probeSkipped();
        return;
    }
    start(regularProbe_);
}

void ProbeScheduler::start(const ProbeRun& run) {
    if (shutDown_ || running() || !uplinks_) {
        return;
    }
    regularDue_.stop();
    running_ = std::make_shared<Cancellation>(cancellation_);
    count_ = std::make_shared<ProbeProgress>();
    ticker_.start();
    // The worker gets its own copies: the probe, the uplinks, its token and
    // its counts.
    worker_.start([probe = run, uplinks = *uplinks_, cancel = running_, count = count_] {
        return probe(uplinks, *cancel, *count);
    });
    emit probeStarted();
}

void ProbeScheduler::reportProgress() {
    const int total = count_->attemptsTotal;
    if (total > 0) {
        emit probeProgressed(count_->attemptsDone, total);
    }
}

void ProbeScheduler::finish(ProbeReport&& report) {
    ticker_.stop();
    const bool cancelled = running_->cancelled();
    running_.reset();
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
        probeIfDue();
    }
}

} // namespace corridex
