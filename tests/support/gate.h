// A gate that work waits at until the test opens it: a runner or a probe
// that answers only once the test lets it.
#pragma once

#include <condition_variable>
#include <mutex>

namespace corridex::testing {

// Each caller of wait() waits while the gate is closed.
class Gate {
  public:
    void open() {
        const std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void close() {
        const std::lock_guard lock(mutex_);
        open_ = false;
    }
    void wait() {
        std::unique_lock lock(mutex_);
        ++waiting_;
        opened_.wait(lock, [&] { return open_; });
        --waiting_;
    }
    [[nodiscard]] int waiting() {
        const std::lock_guard lock(mutex_);
        return waiting_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    int waiting_ = 0;
};

} // namespace corridex::testing
