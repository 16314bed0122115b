#include "app/scan_scheduler.h"

namespace corridex {

ScanScheduler::ScanScheduler(ScanSource source, QObject* parent)
    : QObject(parent), source_(std::move(source)),
      worker_(this, [this](ScanReport&& report) { finish(std::move(report)); }) {}

ScanScheduler::~ScanScheduler() {
    shutDown();
}

void ScanScheduler::request() {
    if (shutDown_) {
        return;
    }
    if (running()) {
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
    followUp_ = false;
    // The worker gets its own copy of the source.
    worker_.start([source = source_] { return source.scan(); });
    emit scanStarted();
}

void ScanScheduler::finish(ScanReport&& report) {
    if (shutDown_) {
        return;
    }
    emit scanFinished(report);
    if (followUp_) {
        start();
    }
}

} // namespace corridex
