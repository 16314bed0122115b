#include "system/host_resolution.h"

#include <netdb.h>

#include <cstring>
#include <string>

namespace corridex {

ValueOrReason<ResolvedAddress> resolveHostPort(const HostPort& hostPort) {
    const std::string port = std::to_string(hostPort.port);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    ResolvedAddress resolved;
    int status = ::getaddrinfo(hostPort.host.c_str(), port.c_str(), &hints, &found);
    if (status != 0) {
        resolved.byName = true;
        hints.ai_flags = AI_NUMERICSERV;
        found = nullptr;
        status = ::getaddrinfo(hostPort.host.c_str(), port.c_str(), &hints, &found);
    }
    if (status != 0 || found == nullptr) {
        return Reason{std::string("does not resolve (") + ::gai_strerror(status) + ")"};
    }
    std::memcpy(&resolved.address, found->ai_addr, found->ai_addrlen);
    resolved.length = found->ai_addrlen;
    ::freeaddrinfo(found);
    return resolved;
}

} // namespace corridex
