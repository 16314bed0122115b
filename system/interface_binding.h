// Ties a socket to one network interface, so that what it sends leaves by
// that interface whatever the routing table prefers. Each system has its
// own implementation: SO_BINDTODEVICE on Linux, IP_BOUND_IF / IPV6_BOUND_IF
// on macOS.
#pragma once

#include <string>

namespace corridex {

// For a socket of the given family (AF_INET or AF_INET6) not yet bound or
// connected. Empty on success, otherwise the system's reason.
std::string bindToInterface(int fd, int family, const std::string& interface);

} // namespace corridex
