// The addresses the tunnel works with: the relay's, resolved once at the
// start, and each uplink's own (for MPTCP's endpoints and for telling which
// uplink a subflow leaves by).
#pragma once

#include "system/value_or_reason.h"
#include "tunnel/local/destination.h"
#include "tunnel/relay/relay_connection.h"

#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

namespace corridex {

// An uplink's addresses of one family (IPv6: not link-local).
std::vector<sockaddr_storage> uplinkAddresses(const std::string& interface, int family);

// A name the kernel does not know would only be found out by its first
// connect: the reason naming the first such uplink, before anything starts.
std::optional<Reason> unknownUplink(const std::vector<std::string>& uplinks);

// Resolved once, at the start: the health probes and every connection
// connect there.
ValueOrReason<RelayAddress> resolveRelay(const Destination& relay);

// The relay resolved and the TLS context that verifies it (caFile): what
// every connection to it is made from.
struct RelayEnd {
    RelayAddress address;
    TlsContext tls;
};
ValueOrReason<RelayEnd> relayEndOf(const Destination& relay, const std::string& caFile);

} // namespace corridex
