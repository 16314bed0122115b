#include "app/path_test_service.h"

namespace corridex {

PathTestService::PathTestService(QObject* parent) : QObject(parent) {
    ticker_.setInterval(100);
    connect(&ticker_, &QTimer::timeout, this, &PathTestService::tellProgress);
}

PathTestService::~PathTestService() {
    if (cancel_) {
        cancel_->cancel();
    }
}

void PathTestService::start(PathTestSettings settings, CommandRunner runner) {
    if (running()) {
        return;
    }
    cancel_ = std::make_shared<Cancellation>();
    {
        const std::lock_guard lock(mutex_);
        latest_.reset();
    }
    told_ = 0;
    handoff_.start([this, cancel = cancel_, settings = std::move(settings),
                    runner = std::move(runner)]() mutable -> ValueOrReason<PathTestResult> {
        auto outcome = runPathTest(settings, runner, *cancel, [this](const PathTestProgress& now) {
            const std::lock_guard lock(mutex_);
            latest_ = now;
        });
        wipeSecret(settings.login.password);
        return outcome;
    });
    ticker_.start();
}

void PathTestService::cancel() {
    if (cancel_) {
        cancel_->cancel();
    }
}

void PathTestService::tellProgress() {
    std::optional<PathTestProgress> latest;
    {
        const std::lock_guard lock(mutex_);
        latest = latest_;
    }
    if (latest && latest->step != told_) {
        told_ = latest->step;
        emit progressed(latest->step, latest->steps, QString::fromStdString(latest->what));
    }
}

void PathTestService::ended(ValueOrReason<PathTestResult>&& outcome) {
    ticker_.stop();
    tellProgress();
    if (const auto* reason = std::get_if<Reason>(&outcome)) {
        emit failed(QString::fromStdString(reason->message));
    } else if (cancel_->cancelled()) {
        emit cancelled();
    } else {
        emit finished(std::get<PathTestResult>(outcome));
    }
}

} // namespace corridex
