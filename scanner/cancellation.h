// A one-way switch that ends every running and future command at once: set it
// when the program quits or is told to stop. Commands wait on its descriptor
// beside their output, so setting it wakes them without any polling.
#pragma once

#include <atomic>

namespace corridex {

class Cancellation {
  public:
    Cancellation();
    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;
    ~Cancellation();

    // Safe to call from a signal handler and from any thread, any number of
    // times.
    void cancel() noexcept;
    [[nodiscard]] bool cancelled() const noexcept { return cancelled_.load(); }
    // Readable once cancel() has been called; -1 when no pipe could be made
    // (then only cancelled() tells).
    [[nodiscard]] int descriptor() const noexcept { return readFd_; }

  private:
    std::atomic<bool> cancelled_{false};
    int readFd_ = -1;
    int writeFd_ = -1;
};

} // namespace corridex
