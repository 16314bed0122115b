#include "system/timed_connect.h"

#include "system/connect_error.h"
#include "system/interface_binding.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>

#include <cstring>
#include <utility>

namespace corridex {
namespace {

double millisecondsBetween(TimedConnect::Clock::time_point start,
                           TimedConnect::Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

int openSocket(int family, bool mptcp, bool& fellBack) {
#if defined(IPPROTO_MPTCP)
    if (mptcp) {
        const int fd = ::socket(family, SOCK_STREAM, IPPROTO_MPTCP);
        if (fd >= 0) {
            return fd;
        }
        // net.mptcp.enabled=0, or a kernel built without it.
        fellBack = true;
    }
#else
    fellBack = mptcp;
#endif
    return ::socket(family, SOCK_STREAM, 0);
}

void setOptions(int fd, const ConnectSetup& setup) {
    if (setup.resetOnClose) {
        const linger abort{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    if (setup.carriesData) {
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#if defined(SO_NOSIGPIPE)
        ::setsockopt(fd, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    }
#if defined(TCP_SYNCNT)
    if (setup.synRetries > 0) {
        ::setsockopt(fd, IPPROTO_TCP, TCP_SYNCNT, &setup.synRetries, sizeof setup.synRetries);
    }
#endif
}

} // namespace

TimedConnect::TimedConnect(const sockaddr_storage& to, socklen_t length, const ConnectSetup& setup,
                           Clock::time_point now, Clock::time_point deadline)
    : to_(to), started_(now), deadline_(deadline) {
    const int family = to.ss_family;
    // The flags are set after the socket is made: the Mac's socket() takes
    // no SOCK_NONBLOCK or SOCK_CLOEXEC. (A command spawned meanwhile still
    // inherits nothing: the runner closes all but its three descriptors.)
    socket_.reset(openSocket(family, setup.mptcp, fellBack_));
    const int fd = socket_.get();
    if (fd < 0 || !setNonBlockingCloseOnExec(fd)) {
        const int error = errno;
        endAtStart(error, std::strerror(error), false, Clock::now());
        return;
    }
    setOptions(fd, setup);
    if (!setup.interface.empty()) {
        errno = 0;
        if (std::string why = bindToInterface(fd, family, setup.interface); !why.empty()) {
            endAtStart(errno != 0 ? errno : ENODEV, std::move(why), false, Clock::now());
            return;
        }
    }
    // A connected socket is writable: one that connects at once is
    // reported at the next check, as any other.
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), length) == 0 ||
        errno == EINPROGRESS) {
        connecting_ = true;
        return;
    }
    const int error = errno;
    endAtStart(error, connectErrorText(error, to), true, Clock::now());
}

void TimedConnect::endAtStart(int error, std::string reason, bool began, Clock::time_point now) {
    socket_.reset();
    atStart_ = ConnectOutcome{error, std::move(reason), began, millisecondsBetween(started_, now)};
}

std::optional<ConnectOutcome> TimedConnect::check(Clock::time_point now, short revents) {
    if (atStart_) {
        return std::exchange(atStart_, std::nullopt);
    }
    if (!connecting_) {
        return std::nullopt;
    }
    if (revents != 0) {
        connecting_ = false;
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        return ConnectOutcome{error, error != 0 ? connectErrorText(error, to_) : std::string(),
                              true, millisecondsBetween(started_, now)};
    }
    if (now >= deadline_) {
        connecting_ = false;
        return ConnectOutcome{ETIMEDOUT, std::strerror(ETIMEDOUT), true,
                              millisecondsBetween(started_, now)};
    }
    return std::nullopt;
}

std::optional<ConnectOutcome> TimedConnect::check(Clock::time_point now) {
    pollfd ready{socket_.get(), POLLOUT, 0};
    if (!connecting_ || ::poll(&ready, 1, 0) <= 0) {
        ready.revents = 0;
    }
    return check(now, ready.revents);
}

} // namespace corridex
