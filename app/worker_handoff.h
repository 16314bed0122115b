// Runs one piece of work at a time on a thread of its own and hands its
// result to the thread the owner lives in. The worker leaves the result in a
// slot under a lock and rings a pipe; a socket notifier on the owner's thread
// takes it, joins the worker and delivers it. (A lock and a pipe rather than
// a queued signal: ThreadSanitizer can see both.)
#pragma once

#include "system/signal_pipe.h"

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace corridex {

template <typename Result> class WorkerHandoff {
  public:
    WorkerHandoff(QObject* owner, std::function<void(Result&&)> deliver)
        : deliver_(std::move(deliver)),
          notifier_(new QSocketNotifier(pipe_.readDescriptor(), QSocketNotifier::Read, owner)) {
        QObject::connect(notifier_, &QSocketNotifier::activated, owner, [this] { collect(); });
    }
    WorkerHandoff(const WorkerHandoff&) = delete;
    WorkerHandoff& operator=(const WorkerHandoff&) = delete;
    // Waits for running work; its result is dropped.
    ~WorkerHandoff() {
        delete notifier_;
        if (worker_.joinable()) {
            worker_.join();
        }
    }

    [[nodiscard]] bool running() const { return running_; }

    // Starts work on a new thread; only when none is running. The work gets
    // nothing of the owner's but what it captures.
    void start(std::function<Result()> work) {
        running_ = true;
        worker_ = std::thread([this, work = std::move(work)] {
            Result result = work();
            {
                const std::lock_guard lock(mutex_);
                result_ = std::move(result);
            }
            pipe_.ring();
        });
    }

  private:
    void collect() {
        pipe_.drain();
        std::optional<Result> result;
        {
            const std::lock_guard lock(mutex_);
            result.swap(result_);
        }
        if (!result) {
            return;
        }
        worker_.join();
        running_ = false;
        deliver_(std::move(*result));
    }

    std::function<void(Result&&)> deliver_;
    std::mutex mutex_;
    std::optional<Result> result_;
    SignalPipe pipe_;
    QSocketNotifier* notifier_;
    std::thread worker_;
    bool running_ = false;
};

} // namespace corridex
