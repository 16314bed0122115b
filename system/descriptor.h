// Owns one file descriptor: closes it on every path out of its scope, and
// moves with its owner.
#pragma once

#include <unistd.h>

#include <utility>

namespace corridex {

// Sets close-on-exec and non-blocking on fd, after it is made: the Mac's
// socket() and accept() take neither flag. False when either fails.
bool setNonBlockingCloseOnExec(int fd);

class Descriptor {
  public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) {
            reset(std::exchange(other.fd_, -1));
        }
        return *this;
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { reset(); }

    [[nodiscard]] int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

} // namespace corridex
