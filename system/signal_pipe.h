// A pipe used only to wake a thread that waits in poll(): one side writes a
// byte, the other sees its descriptor become readable.
#pragma once

#include "system/descriptor.h"

#include <cstddef>

namespace corridex {

class SignalPipe {
  public:
    SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;
    ~SignalPipe() = default;

    // Writes one byte; safe in a signal handler and from any thread. A full
    // pipe already wakes its reader, so a failed write loses nothing.
    void ring() const noexcept;
    // Reads everything written so far; returns how many bytes that was.
    std::size_t drain() const noexcept;

    // Readable after ring(); -1 when no pipe could be made.
    [[nodiscard]] int readDescriptor() const noexcept { return readEnd_.get(); }

  private:
    Descriptor readEnd_;
    Descriptor writeEnd_;
};

} // namespace corridex
