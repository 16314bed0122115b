#include "signal_pipe.h"

#include <fcntl.h>
#include <unistd.h>

namespace corridex {
namespace {

// A close-on-exec, non-blocking copy above the standard descriptors: with
// standard output closed, pipe() would hand out 1, and a report would then
// be written into this pipe.
int movedAboveStandard(int fd) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    if (moved < 0) {
        return -1;
    }
    const int status = ::fcntl(moved, F_GETFL);
    if (status < 0 || ::fcntl(moved, F_SETFL, status | O_NONBLOCK) != 0) {
        ::close(moved);
        return -1;
    }
    return moved;
}

} // namespace

SignalPipe::SignalPipe() {
    int fds[2];
    if (::pipe(fds) != 0) {
        return;
    }
    const int readFd = movedAboveStandard(fds[0]);
    const int writeFd = movedAboveStandard(fds[1]);
    if (readFd < 0 || writeFd < 0) {
        if (readFd >= 0) {
            ::close(readFd);
        }
        if (writeFd >= 0) {
            ::close(writeFd);
        }
        return;
    }
    readFd_ = readFd;
    writeFd_ = writeFd;
}

SignalPipe::~SignalPipe() {
    if (readFd_ >= 0) {
        ::close(readFd_);
        ::close(writeFd_);
    }
}

void SignalPipe::ring() const noexcept {
    if (writeFd_ >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t ignored = ::write(writeFd_, &byte, 1);
    }
}

std::size_t SignalPipe::drain() const noexcept {
    std::size_t drained = 0;
    char bytes[64];
    ssize_t got = 0;
    while (readFd_ >= 0 && (got = ::read(readFd_, bytes, sizeof bytes)) > 0) {
        drained += static_cast<std::size_t>(got);
    }
    return drained;
}

} // namespace corridex
