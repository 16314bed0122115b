// The text of a failed connect. macOS 15 keeps the local network from an
// application the user has not allowed (System Settings > Privacy &
// Security > Local Network; Apple's TN3179, "Understanding local network
// privacy"), and a connect to an address there then fails with
// EHOSTUNREACH, "No route to host", which reads as a network fault. From
// Terminal the permission is Terminal's, so the same program works there.
// On the Mac the text of that failure says the permission may be the cause.
#pragma once

#include <sys/socket.h>

#include <string>

namespace corridex {

#if defined(__linux__)
inline constexpr bool systemGuardsLocalNetwork = false;
#else
inline constexpr bool systemGuardsLocalNetwork = true; // the Mac
#endif

// Addresses of the local network: IPv4's private ranges (RFC 1918) and
// link-local range, IPv6's unique local (fc00::/7) and link-local
// (fe80::/10) ones.
bool isLocalNetworkAddress(const sockaddr_storage& address);

// strerror(error), and where guarded says so when the permission may be why.
std::string connectErrorText(int error, const sockaddr_storage& to,
                             bool guarded = systemGuardsLocalNetwork);

} // namespace corridex
