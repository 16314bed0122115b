// A HOST:PORT made a socket address to connect to (getaddrinfo(3)): the
// relay, a probe target. A numeric address is used as given, with no
// lookup; a name is resolved by the system's resolver, which may block.
#pragma once

#include "system/host_port.h"
#include "system/value_or_reason.h"

#include <sys/socket.h>

namespace corridex {

struct ResolvedAddress {
    sockaddr_storage address{};
    socklen_t length = 0;
    bool byName = false; // the host was a name, not an address
};

// The first address the system gives for a stream socket of any family;
// the reason, "does not resolve (Name or service not known)", otherwise.
ValueOrReason<ResolvedAddress> resolveHostPort(const HostPort& hostPort);

} // namespace corridex
