// The addresses the tunnel works with: the relay's, resolved as a probe
// target is; each uplink's own (for MPTCP's endpoints and for telling which
// uplink a subflow leaves by); compared and written as text.
#pragma once

#include "system/value_or_reason.h"
#include "tunnel/local/destination.h"
#include "tunnel/relay/relay_connection.h"

#include <sys/socket.h>

#include <string>
#include <vector>

namespace corridex {

bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b);

std::string addressText(const sockaddr_storage& address);

// Each interface's addresses of one family (IPv6: not link-local).
std::vector<sockaddr_storage> interfaceAddresses(const std::string& interface, int family);

// Parsed and resolved as a probe target is: the health probes connect there.
ValueOrReason<RelayAddress> resolveRelay(const Destination& relay);

} // namespace corridex
