// Work on a thread of its own, or, where no thread can be had, done when its
// result is asked for.
#pragma once

#include <exception>
#include <functional>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace corridex {

// std::async(launch::async | launch::deferred) is meant to do this, but
// libc++'s (the Mac's) waits forever in the destructor of the state of a
// thread that failed to start: its scan hung under an address-space limit.
// A failed start here leaves the work untouched, to be done in get().
template <typename Result> class WorkBeside {
  public:
    explicit WorkBeside(std::function<Result()> work) : work_(std::move(work)) {
        // No thread (EAGAIN), or no memory for its state: get() does the work.
        try {
            thread_ = std::thread([this] { finish(); });
        } catch (const std::system_error&) {
        } catch (const std::bad_alloc&) {
        }
    }
    WorkBeside(const WorkBeside&) = delete;
    WorkBeside& operator=(const WorkBeside&) = delete;
    ~WorkBeside() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // The work's result, or what it threw.
    Result get() {
        if (thread_.joinable()) {
            thread_.join();
        } else if (!result_ && !error_) {
            finish();
        }
        if (error_) {
            std::rethrow_exception(error_);
        }
        return std::move(*result_);
    }

  private:
    void finish() {
        try {
            result_.emplace(work_());
        } catch (...) {
            error_ = std::current_exception();
        }
    }

    std::function<Result()> work_;
    std::optional<Result> result_;
    std::exception_ptr error_;
    std::thread thread_;
};

} // namespace corridex
