// Which of many descriptors are ready, from the kernel's own lists (epoll on
// Linux, kqueue on the Mac): each descriptor is told once what it waits for,
// and a wait costs what is ready, not what is watched. Events are poll(2)'s
// bits, level-triggered as poll's are: a descriptor stays ready until its
// owner drains it. A closed descriptor leaves the set by itself (epoll(7),
// kqueue(2)); only one still open needs watch(fd, 0, ...).
#pragma once

#include "system/descriptor.h"

#include <poll.h>

#include <cstdint>
#include <vector>

namespace corridex {

class Readiness {
  public:
    struct Ready {
        std::uint64_t token; // as given to watch
        short events;        // POLLIN, POLLOUT, POLLERR, POLLHUP
    };

    Readiness(); // valid() says whether the kernel gave one
    [[nodiscard]] bool valid() const { return queue_.get() >= 0; }

    // What fd waits for from now on, and the token its readiness comes
    // with; 0 stops watching it (it must still be open then). False when the
    // kernel refused (errno says why).
    bool watch(int fd, short events, std::uint64_t token);
    // Waits at most timeoutMs (-1: without end) and puts what is ready in
    // ready, one entry a descriptor; false when the wait itself failed, a
    // signal's interruption aside.
    bool wait(int timeoutMs, std::vector<Ready>& ready);

  private:
    Descriptor queue_;
};

} // namespace corridex
