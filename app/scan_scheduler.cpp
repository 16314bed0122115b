#include "app/scan_scheduler.h"

#include "scanner/display_text.h"

namespace corridex {

ScanScheduler::ScanScheduler(ScanSource source, QObject* parent)
    : QObject(parent), source_(std::move(source)),
      worker_(this, [this](ScanResult&& result) { finish(std::move(result)); }) {}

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
    worker_.start([source = source_] {
        ScanResult result{source.scan(), {}};
        result.shown = cardsForDisplay(result.report.cards);
        return result;
    });
    emit scanStarted();
}

void ScanScheduler::finish(ScanResult&& result) {
    if (shutDown_) {
        return;
    }
    emit scanFinished(std::make_shared<const ScanResult>(std::move(result)));
    if (followUp_) {
        start();
    }
}

} // namespace corridex
