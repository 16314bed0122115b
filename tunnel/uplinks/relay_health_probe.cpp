#include "tunnel/uplinks/relay_health_probe.h"

#include "probe/path_probe.h"
#include "system/interface_binding.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace corridex {
namespace {

double millisecondsSince(RelayHealthProbe::Clock::time_point start,
                         RelayHealthProbe::Clock::time_point now) {
    return std::chrono::duration<double, std::milli>(now - start).count();
}

} // namespace

void RelayHealthProbe::start(const RelayAddress& relay, Clock::time_point now) {
    socket_.reset();
    immediate_.reset();
    started_ = now;
    deadline_ = now + timeout_;
    const int family = relay.address.ss_family;
    Descriptor socket(::socket(family, SOCK_STREAM, 0));
    if (socket.get() < 0 || !setNonBlockingCloseOnExec(socket.get()) ||
        !bindToInterface(socket.get(), family, interface_).empty()) {
        immediate_ = Outcome{};
        return;
    }
    // Closed with a reset: no closing handshake is left to the kernel.
    const linger abort{1, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&relay.address), relay.length) ==
        0) {
        immediate_ = Outcome{0.0};
        return;
    }
    if (errno != EINPROGRESS) {
        immediate_ = Outcome{connectAnswered(errno) ? std::optional<double>(0.0) : std::nullopt};
        return;
    }
    socket_ = std::move(socket);
}

std::optional<RelayHealthProbe::Outcome> RelayHealthProbe::check(Clock::time_point now,
                                                                 short ready) {
    if (immediate_) {
        return std::exchange(immediate_, std::nullopt);
    }
    if (socket_.get() < 0) {
        return std::nullopt;
    }
    if ((ready & (POLLOUT | POLLERR | POLLHUP)) != 0) {
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(socket_.get(), SOL_SOCKET, SO_ERROR, &error, &length);
        socket_.reset();
        return Outcome{connectAnswered(error)
                           ? std::optional<double>(millisecondsSince(started_, now))
                           : std::nullopt};
    }
    if (now >= deadline_) {
        socket_.reset();
        return Outcome{};
    }
    return std::nullopt;
}

} // namespace corridex
