// A one-way switch that ends a job's running and future work at once: set it
// when the program quits, when it is told to stop, or when one job (a probe)
// is stopped alone. Waits watch its descriptor beside their own (waitFor), so
// setting it wakes them without any polling.
//
// A job's token is chained to its owner's: cancelling the owner cancels every
// job under it, and cancelling a job leaves the owner and its other jobs
// running.
#pragma once

#include "system/signal_pipe.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>

namespace corridex {

class Cancellation {
  public:
    // How many tokens a chain holds at most, the token itself included; the
    // ancestors past that are not watched.
    static constexpr std::size_t longestChain = 4;

    Cancellation() = default;
    // A token that is also cancelled whenever parent is.
    explicit Cancellation(std::shared_ptr<const Cancellation> parent)
        : parent_(std::move(parent)) {}
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;
    ~Cancellation() = default;

    // Safe to call from a signal handler and from any thread, any number of
    // times.
    void cancel() noexcept {
        if (!cancelled_.exchange(true)) {
            // Never drained: the descriptor stays readable for good.
            pipe_.ring();
        }
    }
    // This token's or any ancestor's cancel() has been called.
    [[nodiscard]] bool cancelled() const noexcept {
        for (const Cancellation* token = this; token != nullptr; token = token->parent_.get()) {
            if (token->cancelled_.load()) {
                return true;
            }
        }
        return false;
    }
    // Readable once cancel() has been called on this token; -1 when no pipe
    // could be made (then only cancelled() tells).
    [[nodiscard]] int descriptor() const noexcept { return pipe_.readDescriptor(); }
    // The descriptors of this token and its ancestors, -1 past the chain's
    // end: one of them is readable once cancelled() is true.
    [[nodiscard]] std::array<int, longestChain> chainDescriptors() const noexcept {
        std::array<int, longestChain> fds{};
        fds.fill(-1);
        const Cancellation* token = this;
        for (std::size_t i = 0; i < longestChain && token != nullptr; ++i) {
            fds[i] = token->descriptor();
            token = token->parent_.get();
        }
        return fds;
    }

  private:
    std::shared_ptr<const Cancellation> parent_;
    std::atomic<bool> cancelled_{false};
    SignalPipe pipe_;
};

} // namespace corridex
