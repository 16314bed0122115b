// A one-way switch that ends every running and future command at once: set it
// when the program quits or is told to stop. Commands wait on its descriptor
// beside their output, so setting it wakes them without any polling.
#pragma once

#include "signal_pipe.h"

#include <atomic>

namespace corridex {

class Cancellation {
  public:
    // Safe to call from a signal handler and from any thread, any number of
    // times.
    void cancel() noexcept {
        if (!cancelled_.exchange(true)) {
            // Never drained: the descriptor stays readable for good.
            pipe_.ring();
        }
    }
    [[nodiscard]] bool cancelled() const noexcept { return cancelled_.load(); }
    // Readable once cancel() has been called; -1 when no pipe could be made
    // (then only cancelled() tells).
    [[nodiscard]] int descriptor() const noexcept { return pipe_.readDescriptor(); }

  private:
    std::atomic<bool> cancelled_{false};
    SignalPipe pipe_;
};

} // namespace corridex
