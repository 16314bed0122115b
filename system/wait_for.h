// The one wait of the program's blocking work: for a descriptor to become
// ready, a deadline to pass or a cancellation to be set, whichever comes
// first. The runner, the probe and the watch loop all wait here.
#pragma once

#include "system/cancellation.h"

#include <poll.h>

#include <chrono>
#include <optional>
#include <span>

namespace corridex {

using SteadyClock = std::chrono::steady_clock;

struct Waited {
    enum class Ending { ready, deadline, cancelled, failed };
    Ending ending = Ending::failed; // set by every wait; failed until then
    short events = 0;               // the descriptor's poll events, when ready
};

// Waits for events (POLLIN, POLLOUT) on fd; fd may be -1 to wait for the
// deadline or the cancellation alone. No deadline waits for as long as it
// takes. Interrupted waits resume with the time that is left. A cancellation
// set before or during the wait wins over a ready descriptor.
Waited waitFor(int fd, short events, std::optional<SteadyClock::time_point> deadline,
               const Cancellation* cancel);

// The same for several descriptors at once: ready when any is, with each
// one's poll events in its revents; events (first descriptor's) as above.
Waited waitForAny(std::span<pollfd> fds, std::optional<SteadyClock::time_point> deadline,
                  const Cancellation* cancel);

} // namespace corridex
