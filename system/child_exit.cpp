#include "system/child_exit.h"

#include "system/wait_for.h"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <sched.h>

namespace corridex {
namespace {

using Clock = std::chrono::steady_clock;

// One reap without waiting: the status, nothing while the child runs, or 0
// when it cannot be waited for.
std::optional<int> reapedNow(pid_t child) {
    while (true) {
        int status = 0;
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) {
            return status;
        }
        if (done == 0) {
            return std::nullopt;
        }
        if (errno != EINTR) {
            return 0;
        }
    }
}

// Without an exit descriptor: reaps by polling. The first polls only yield
// the processor (a child usually ends a moment after its output does);
// after that, short sleeps that grow.
std::optional<int> reapByPolling(pid_t child, Clock::time_point deadline,
                                 const Cancellation* cancel) {
    constexpr int yieldingPolls = 200;
    long sleepNs = 50'000;
    for (int poll = 0;; ++poll) {
        if (const std::optional<int> status = reapedNow(child)) {
            return status;
        }
        if (poll < yieldingPolls) {
            sched_yield();
            continue;
        }
        if (Clock::now() >= deadline || (cancel != nullptr && cancel->cancelled())) {
            return std::nullopt;
        }
        timespec pause{0, sleepNs};
        ::nanosleep(&pause, nullptr);
        sleepNs = std::min(sleepNs * 2, 10'000'000L);
    }
}

} // namespace

std::optional<int> reapChildBy(pid_t child, Clock::time_point deadline,
                               const Cancellation* cancel) {
    if (const std::optional<int> status = reapedNow(child)) {
        return status;
    }
    const Descriptor exited = childExitDescriptor(child);
    if (exited.get() >= 0) {
        switch (waitFor(exited.get(), POLLIN, deadline, cancel).ending) {
        case Waited::Ending::deadline:
        case Waited::Ending::cancelled:
            return std::nullopt;
        case Waited::Ending::ready:
        case Waited::Ending::failed:
            // Ready: the child has exited and is reaped at once, or within
            // the polls' first yields where the system tells the exit a
            // moment before the child can be waited for.
            break;
        }
    }
    return reapByPolling(child, deadline, cancel);
}

} // namespace corridex
