// Where a path probe connects to: "HOST:PORT", or "[ADDR]:PORT" for IPv6.
// Numeric addresses are used as given; names are resolved once, before any
// probe is sent.
#pragma once

#include "system/value_or_reason.h"

#include <sys/socket.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace corridex {

struct ProbeTarget {
    // As given, "1.1.1.1:443"; a name with the address probed after it,
    // "relay.example:443 (192.0.2.10)".
    std::string text;
    sockaddr_storage address{};
    socklen_t length = 0;
};

// One line saying why a target cannot be used: "'x:99999': port out of range".
using ProbeTargetError = Reason;

// Parses and resolves one target.
ValueOrReason<ProbeTarget> resolveProbeTarget(const std::string& text);

// Why a target cannot measure a path, or nothing when it can: an
// unspecified, loopback, multicast or broadcast address, an IPv6 link-local
// address without a scope, or one of the host's own addresses (given), all
// of which the system answers itself whatever interface the socket is bound
// to.
std::optional<ProbeTargetError> refusedTarget(const ProbeTarget& target,
                                              const std::vector<sockaddr_storage>& hostAddresses);

// The addresses of this host's interfaces (getifaddrs(3)).
std::vector<sockaddr_storage> hostAddresses();

// The two public anycast DNS services' HTTPS ports.
std::vector<std::string> defaultProbeTargets();

// Every target parsed, resolved and checked against this host's addresses
// (refusedTarget) before anything is sent; the first that cannot be used
// gives the reason. Empty texts: the default targets.
ValueOrReason<std::vector<ProbeTarget>> usableProbeTargets(const std::vector<std::string>& texts);

} // namespace corridex
