// A pipe used only to wake a thread that waits in poll(): one side writes a
// byte, the other sees its descriptor become readable.
#pragma once

#include <cstddef>

namespace corridex {

class SignalPipe {
  public:
    SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;
    ~SignalPipe();

    // Writes one byte; safe in a signal handler and from any thread. A full
    // pipe already wakes its reader, so a failed write loses nothing.
    void ring() const noexcept;
    // Reads everything written so far; returns how many bytes that was.
    std::size_t drain() const noexcept;

    // Readable after ring(); -1 when no pipe could be made.
    [[nodiscard]] int readDescriptor() const noexcept { return readFd_; }

  private:
    int readFd_ = -1;
    int writeFd_ = -1;
};

} // namespace corridex
