#include "system/signal_pipe.h"

#include "system/pipe.h"

#include <unistd.h>

namespace corridex {

SignalPipe::SignalPipe() {
    // Both ends non-blocking: a ring never waits, and a drain stops when the
    // pipe is empty.
    if (std::optional<Pipe> pipe = openPipe(PipeBlocking::neither)) {
        readEnd_ = std::move(pipe->readEnd);
        writeEnd_ = std::move(pipe->writeEnd);
    }
}

void SignalPipe::ring() const noexcept {
    if (writeEnd_.get() >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(writeEnd_.get(), &byte, 1);
    }
}

std::size_t SignalPipe::drain() const noexcept {
    std::size_t drained = 0;
    char bytes[64];
    ssize_t got = 0;
    while (readEnd_.get() >= 0 && (got = ::read(readEnd_.get(), bytes, sizeof bytes)) > 0) {
        drained += static_cast<std::size_t>(got);
    }
    return drained;
}

} // namespace corridex
