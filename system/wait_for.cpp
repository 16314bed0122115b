#include "system/wait_for.h"

#include <poll.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace corridex {

Waited waitFor(int fd, short events, std::optional<SteadyClock::time_point> deadline,
               const Cancellation* cancel) {
    std::array<pollfd, 1 + Cancellation::longestChain> waits{};
    waits[0] = {fd, events, 0};
    std::array<int, Cancellation::longestChain> cancelFds{};
    cancelFds.fill(-1);
    if (cancel != nullptr) {
        cancelFds = cancel->chainDescriptors();
    }
    for (std::size_t i = 0; i < cancelFds.size(); ++i) {
        waits[i + 1] = {cancelFds[i], POLLIN, 0};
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
        if (fd >= 0 && waits[0].revents != 0) {
            return {Waited::Ending::ready, waits[0].revents};
        }
        if (ready == 0 && timeoutMs >= 0 && deadline && SteadyClock::now() >= *deadline) {
            return {Waited::Ending::deadline};
        }
        // A wake-up with nothing of ours ready (a ceiling's rounding, or an
        // ancestor past the watched chain): wait again.
    }
}

} // namespace corridex
