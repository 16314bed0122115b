// Linux: epoll(7), level-triggered. A descriptor's interest is modified in
// place, added when it was not there yet (a new descriptor, or one whose
// earlier number was closed), and deleted only while still open.
#include "system/readiness.h"

#include <sys/epoll.h>

#include <array>
#include <cerrno>

namespace corridex {
namespace {

std::uint32_t epollEvents(short events) {
    return ((events & POLLIN) != 0 ? EPOLLIN : 0U) | ((events & POLLOUT) != 0 ? EPOLLOUT : 0U);
}

short pollEvents(std::uint32_t events) {
    short out = 0;
    out |= (events & EPOLLIN) != 0 ? POLLIN : 0;
    out |= (events & EPOLLOUT) != 0 ? POLLOUT : 0;
    out |= (events & EPOLLERR) != 0 ? POLLERR : 0;
    out |= (events & EPOLLHUP) != 0 ? POLLHUP : 0;
    return out;
}

} // namespace

Readiness::Readiness() : queue_(::epoll_create1(EPOLL_CLOEXEC)) {}

bool Readiness::watch(int fd, short events, std::uint64_t token) {
    if (events == 0) {
        return ::epoll_ctl(queue_.get(), EPOLL_CTL_DEL, fd, nullptr) == 0 || errno == ENOENT;
    }
    epoll_event interest{};
    interest.events = epollEvents(events);
    interest.data.u64 = token;
    if (::epoll_ctl(queue_.get(), EPOLL_CTL_MOD, fd, &interest) == 0) {
        return true;
    }
    return errno == ENOENT && ::epoll_ctl(queue_.get(), EPOLL_CTL_ADD, fd, &interest) == 0;
}

bool Readiness::wait(int timeoutMs, std::vector<Ready>& ready) {
    ready.clear();
    std::array<epoll_event, 256> events{};
    const int got =
        ::epoll_wait(queue_.get(), events.data(), static_cast<int>(events.size()), timeoutMs);
    if (got < 0) {
        return errno == EINTR;
    }
    for (int i = 0; i < got; ++i) {
        const auto& event = events[static_cast<std::size_t>(i)];
        ready.push_back({event.data.u64, pollEvents(event.events)});
    }
    return true;
}

} // namespace corridex
