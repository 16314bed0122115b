#include "system/connect_error.h"

#include <netinet/in.h>

#include <cerrno>
#include <cstring>

namespace corridex {

bool isLocalNetworkAddress(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(address);
        const auto* b = reinterpret_cast<const unsigned char*>(&in.sin_addr);
        return b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168) ||
               (b[0] == 169 && b[1] == 254);
    }
    if (address.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(address);
        const auto* b = reinterpret_cast<const unsigned char*>(&in6.sin6_addr);
        return (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);
    }
    return false;
}

std::string connectErrorText(int error, const sockaddr_storage& to, bool guarded) {
    std::string text = std::strerror(error);
    if (guarded && error == EHOSTUNREACH && isLocalNetworkAddress(to)) {
        text += " (an address on the local network: macOS may be keeping it from Corridex; "
                "allow it in System Settings > Privacy & Security > Local Network)";
    }
    return text;
}

} // namespace corridex
