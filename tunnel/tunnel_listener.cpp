#include "tunnel/tunnel_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace corridex {

bool isLoopbackHost(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    if (::inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    return ::inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

std::string listenRefusal(const Destination& listen) {
    in_addr v4{};
    in6_addr v6{};
    const std::string given = "--listen " + authorityOf(listen);
    if (::inet_pton(AF_INET, listen.host.c_str(), &v4) != 1 &&
        ::inet_pton(AF_INET6, listen.host.c_str(), &v6) != 1) {
        const std::string port = std::to_string(listen.port);
        return given + " names a host: give a loopback address, 127.0.0.1:" + port +
               " or [::1]:" + port;
    }
    if (!isLoopbackHost(listen.host)) {
        return given + " is not a loopback address: the tunnel listens on 127.0.0.1 or ::1 "
                       "alone, so that it is never an open proxy";
    }
    return {};
}

ValueOrReason<Descriptor> listenOn(const Destination& listen) {
    if (std::string refusal = listenRefusal(listen); !refusal.empty()) {
        return Reason{std::move(refusal)};
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    const bool v6 = listen.host.find(':') != std::string::npos;
    if (v6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(listen.port);
        ::inet_pton(AF_INET6, listen.host.c_str(), &in6.sin6_addr);
        length = sizeof in6;
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(address);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(listen.port);
        ::inet_pton(AF_INET, listen.host.c_str(), &in4.sin_addr);
        length = sizeof in4;
    }
    Descriptor socket(::socket(address.ss_family, SOCK_STREAM, 0));
    const int on = 1;
    if (socket.get() < 0 || !setNonBlockingCloseOnExec(socket.get()) ||
        ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(socket.get(), 512) != 0) {
        return Reason{"cannot listen on " + authorityOf(listen) + ": " + std::strerror(errno)};
    }
    return socket;
}

std::uint16_t boundPort(int listener) {
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                             : reinterpret_cast<sockaddr_in&>(bound).sin_port);
}

bool prepareClient(int client) {
    if (!setNonBlockingCloseOnExec(client)) {
        return false;
    }
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#if defined(SO_NOSIGPIPE)
    ::setsockopt(client, SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
    return true;
}

} // namespace corridex
