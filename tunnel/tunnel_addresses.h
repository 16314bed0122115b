// The addresses the tunnel works with: the relay's, resolved once at the
// start, and each uplink's own (for MPTCP's endpoints and for telling which
// uplink a subflow leaves by).
#pragma once

#include "system/value_or_reason.h"
#include "tunnel/local/destination.h"
#include "tunnel/relay/relay_connection.h"

#include <sys/socket.h>

#include <string>
#include <vector>

namespace corridex {

// An uplink's addresses of one family (IPv6: not link-local).
std::vector<sockaddr_storage> uplinkAddresses(const std::string& interface, int family);

// Resolved once, at the start: the health probes and every connection
// connect there.
ValueOrReason<RelayAddress> resolveRelay(const Destination& relay);

} // namespace corridex
