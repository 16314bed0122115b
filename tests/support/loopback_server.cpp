#include "tests/support/loopback_server.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace corridex::testing {

bool waitReady(int fd, short events, const Cancellation& stop, int timeoutMs) {
    std::array<pollfd, 2> fds{pollfd{fd, events, 0}, pollfd{stop.descriptor(), POLLIN, 0}};
    while (!stop.cancelled()) {
        const int ready = ::poll(fds.data(), fds.size(), timeoutMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        return ready > 0 && fds[0].revents != 0 && !stop.cancelled();
    }
    return false;
}

LoopbackServer::LoopbackServer(Serve serve)
    : serve_(std::move(serve)), listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // A peer that goes away mid-write is the server's to handle.
    std::signal(SIGPIPE, SIG_IGN);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_.get() < 0 || !setNonBlockingCloseOnExec(listener_.get()) ||
        ::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_.get(), 64) != 0 ||
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    stop_.cancel();
    if (acceptor_.joinable()) {
        acceptor_.join();
    }
    // The acceptor is gone: no connection is added now.
    for (std::thread& connection : connections_) {
        connection.join();
    }
}

void LoopbackServer::acceptLoop() {
    while (waitReady(listener_.get(), POLLIN, stop_)) {
        Descriptor connection(::accept(listener_.get(), nullptr, nullptr));
        if (connection.get() < 0 || !setNonBlockingCloseOnExec(connection.get())) {
            continue;
        }
        const std::lock_guard lock(mutex_);
        connections_.emplace_back(
            [this](Descriptor accepted) { serve_(std::move(accepted), stop_); },
            std::move(connection));
    }
}

namespace {

void echo(Descriptor connection, const Cancellation& stop) {
    std::array<char, std::size_t{16} * 1024> buffer{};
    const int fd = connection.get();
    while (waitReady(fd, POLLIN, stop)) {
        const ssize_t got = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (got == 0) {
            ::shutdown(fd, SHUT_WR);
            return;
        }
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
                continue;
            }
            return;
        }
        for (ssize_t sent = 0; sent < got;) {
            const ssize_t n =
                ::send(fd, buffer.data() + sent, static_cast<std::size_t>(got - sent), sendFlags);
            if (n > 0) {
                sent += n;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                if (!waitReady(fd, POLLOUT, stop)) {
                    return;
                }
            } else {
                return;
            }
        }
    }
}

} // namespace

LoopbackEcho::LoopbackEcho() : server_(echo) {}

Descriptor connectToLoopback(std::uint16_t port, long limitSeconds) {
    Descriptor socket(::socket(AF_INET, SOCK_STREAM, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const timeval limit{limitSeconds, 0};
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        return {};
    }
    return socket;
}

} // namespace corridex::testing
