#include "scan_scheduler.h"

namespace corridex {

ScanScheduler::ScanScheduler(ScanSource source, QObject* parent)
    : QObject(parent), source_(std::move(source)),
      finishedNotifier_(
          new QSocketNotifier(finished_.readDescriptor(), QSocketNotifier::Read, this)) {
    connect(finishedNotifier_, &QSocketNotifier::activated, this, &ScanScheduler::collectResult);
}

ScanScheduler::~ScanScheduler() {
    shutDown();
    if (worker_.joinable()) {
        worker_.join();
    }
}

void ScanScheduler::request() {
    if (shutDown_) {
        return;
    }
    if (running_) {
        followUp_ = true;
        return;
    }
    start();
}

void ScanScheduler::shutDown() {
    shutDown_ = true;
    followUp_ = false;
    source_.cancellation->cancel();
}

void ScanScheduler::start() {
    running_ = true;
    followUp_ = false;
    // The worker gets its own copy of the source; of this object it touches
    // only the result slot, under its lock, and the pipe.
    worker_ = std::thread([this, source = source_] {
        ScanReport report = source.scan();
        {
            const std::lock_guard lock(resultMutex_);
            result_ = std::move(report);
        }
        finished_.ring();
    });
    emit scanStarted();
}

void ScanScheduler::collectResult() {
    finished_.drain();
    std::optional<ScanReport> report;
    {
        const std::lock_guard lock(resultMutex_);
        report.swap(result_);
    }
    if (!report) {
        return;
    }
    worker_.join();
    running_ = false;
    if (shutDown_) {
        return;
    }
    emit scanFinished(*report);
    if (followUp_) {
        start();
    }
}

} // namespace corridex
