#include "system/socket_address.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

namespace corridex {

std::optional<std::uint32_t> ipv4Of(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        return ntohl(reinterpret_cast<const sockaddr_in&>(address).sin_addr.s_addr);
    }
    const auto& six = reinterpret_cast<const sockaddr_in6&>(address);
    if (address.ss_family == AF_INET6 && IN6_IS_ADDR_V4MAPPED(&six.sin6_addr)) {
        std::uint32_t value = 0;
        std::memcpy(&value, six.sin6_addr.s6_addr + 12, 4);
        return ntohl(value);
    }
    return std::nullopt;
}

bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (const auto four = ipv4Of(a)) {
        return ipv4Of(b) == four;
    }
    if (a.ss_family != AF_INET6 || b.ss_family != AF_INET6) {
        return false;
    }
    return std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
}

std::string addressText(int family, const void* bytes) {
    char text[INET6_ADDRSTRLEN] = {};
    if ((family != AF_INET && family != AF_INET6) ||
        ::inet_ntop(family, bytes, text, sizeof text) == nullptr) {
        return "?";
    }
    return text;
}

std::string addressText(const sockaddr_storage& address) {
    if (address.ss_family == AF_INET) {
        return addressText(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr);
    }
    if (address.ss_family != AF_INET6) {
        return "?";
    }
    const auto& six = reinterpret_cast<const sockaddr_in6&>(address);
    std::string text = addressText(AF_INET6, &six.sin6_addr);
    if (six.sin6_scope_id != 0) {
        char name[IF_NAMESIZE] = {};
        text += "%";
        text += ::if_indextoname(six.sin6_scope_id, name) != nullptr
                    ? std::string(name)
                    : std::to_string(six.sin6_scope_id);
    }
    return text;
}

} // namespace corridex
