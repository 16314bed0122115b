// The Mac: kqueue(2). A kevent is one (descriptor, filter) pair, so a
// descriptor's interest is two: EVFILT_READ and EVFILT_WRITE, each added
// (EV_ADD modifies one already there) or deleted. Both changes go in one
// kevent() call with EV_RECEIPT, which returns each change's outcome as an
// EV_ERROR entry (data 0 on success) without draining pending events, so
// that a delete of a filter that was not there (ENOENT) does not stop the
// other change. A filter is level-triggered without EV_CLEAR, as poll is.
// One wait can return both filters of a descriptor: they are merged into
// one entry, as poll's one pollfd. EV_EOF on EVFILT_READ means the peer
// ended (a read returns 0): readable; with fflags set, the socket's error.
// On EVFILT_WRITE it means no more can be written (a failed connect among
// them): POLLHUP beside POLLOUT.
#include "system/readiness.h"

#include <sys/event.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>

namespace corridex {

Readiness::Readiness() : queue_(::kqueue()) {
    if (queue_.get() >= 0 && !setNonBlockingCloseOnExec(queue_.get())) {
        queue_.reset();
    }
}

bool Readiness::watch(int fd, short events, std::uint64_t token) {
    void* const udata = reinterpret_cast<void*>(static_cast<std::uintptr_t>(token));
    std::array<struct kevent, 2> changes{};
    EV_SET(&changes[0], static_cast<uintptr_t>(fd), EVFILT_READ,
           ((events & POLLIN) != 0 ? EV_ADD : EV_DELETE) | EV_RECEIPT, 0, 0, udata);
    EV_SET(&changes[1], static_cast<uintptr_t>(fd), EVFILT_WRITE,
           ((events & POLLOUT) != 0 ? EV_ADD : EV_DELETE) | EV_RECEIPT, 0, 0, udata);
    std::array<struct kevent, 2> receipts{};
    const timespec none{0, 0};
    const int got = ::kevent(queue_.get(), changes.data(), static_cast<int>(changes.size()),
                             receipts.data(), static_cast<int>(receipts.size()), &none);
    if (got < 0) {
        return false;
    }
    for (int i = 0; i < got; ++i) {
        const auto& receipt = receipts[static_cast<std::size_t>(i)];
        if ((receipt.flags & EV_ERROR) != 0 && receipt.data != 0 && receipt.data != ENOENT) {
            errno = static_cast<int>(receipt.data);
            return false;
        }
    }
    return true;
}

bool Readiness::wait(int timeoutMs, std::vector<Ready>& ready) {
    ready.clear();
    std::array<struct kevent, 256> events{};
    timespec limit{timeoutMs / 1000, static_cast<long>(timeoutMs % 1000) * 1'000'000L};
    const int got = ::kevent(queue_.get(), nullptr, 0, events.data(),
                             static_cast<int>(events.size()), timeoutMs < 0 ? nullptr : &limit);
    if (got < 0) {
        return errno == EINTR;
    }
    const auto end = events.begin() + got;
    std::sort(events.begin(), end, [](const auto& a, const auto& b) { return a.ident < b.ident; });
    for (auto it = events.begin(); it != end; ++it) {
        short bits = 0;
        if (it->filter == EVFILT_READ) {
            bits = static_cast<short>(
                POLLIN | (((it->flags & EV_EOF) != 0 && it->fflags != 0) ? POLLERR : 0));
        } else if (it->filter == EVFILT_WRITE) {
            bits = static_cast<short>(POLLOUT | ((it->flags & EV_EOF) != 0 ? POLLHUP : 0));
        }
        const auto token = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(it->udata));
        if (it != events.begin() && std::prev(it)->ident == it->ident && !ready.empty()) {
            ready.back().events = static_cast<short>(ready.back().events | bits);
        } else {
            ready.push_back({token, bits});
        }
    }
    return true;
}

} // namespace corridex
