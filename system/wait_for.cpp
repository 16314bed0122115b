#include "system/wait_for.h"

#include <algorithm>
#include <cerrno>
#include <vector>

namespace corridex {

Waited waitForAny(std::span<pollfd> fds, std::optional<SteadyClock::time_point> deadline,
                  const Cancellation* cancel) {
    std::vector<pollfd> waits(fds.begin(), fds.end());
    if (cancel != nullptr) {
        for (const int fd : cancel->chainDescriptors()) {
            waits.push_back({fd, POLLIN, 0});
        }
    }
    for (pollfd& fd : fds) {
        fd.revents = 0;
    }
    while (true) {
        if (cancel != nullptr && cancel->cancelled()) {
            return {Waited::Ending::cancelled};
        }
        int timeoutMs = -1;
        if (deadline) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(*deadline - SteadyClock::now());
            timeoutMs = static_cast<int>(std::clamp<long long>(left.count(), 0, 1'000'000));
        }
        const int ready = ::poll(waits.data(), waits.size(), timeoutMs);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return {Waited::Ending::failed};
        }
        if (cancel != nullptr && cancel->cancelled()) {
            return {Waited::Ending::cancelled};
        }
        bool any = false;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            fds[i].revents = waits[i].revents;
            if (fds[i].fd < 0) {
                fds[i].revents = 0;
            }
            any = any || fds[i].revents != 0;
        }
        if (any) {
            const short first = fds.empty() ? static_cast<short>(0) : fds[0].revents;
            return {Waited::Ending::ready, first};
        }
        if (ready == 0 && deadline && SteadyClock::now() >= *deadline) {
            return {Waited::Ending::deadline};
        }
        // A wake-up with nothing of ours ready (a ceiling's rounding, or an
        // ancestor past the watched chain): wait again.
    }
}

Waited waitFor(int fd, short events, std::optional<SteadyClock::time_point> deadline,
               const Cancellation* cancel) {
    pollfd wait{fd, events, 0};
    return waitForAny(std::span<pollfd>(&wait, 1), deadline, cancel);
}

} // namespace corridex
