#include "tunnel/tunnel_addresses.h"

#include "probe/probe_target.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

namespace corridex {

bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
    if (a.ss_family != b.ss_family) {
        return false;
    }
    if (a.ss_family == AF_INET) {
        return reinterpret_cast<const sockaddr_in&>(a).sin_addr.s_addr ==
               reinterpret_cast<const sockaddr_in&>(b).sin_addr.s_addr;
    }
    return a.ss_family == AF_INET6 &&
           std::memcmp(&reinterpret_cast<const sockaddr_in6&>(a).sin6_addr,
                       &reinterpret_cast<const sockaddr_in6&>(b).sin6_addr, sizeof(in6_addr)) == 0;
}

std::string addressText(const sockaddr_storage& address) {
    char text[INET6_ADDRSTRLEN] = {};
    const void* raw =
        address.ss_family == AF_INET
            ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr)
            : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
    ::inet_ntop(address.ss_family, raw, text, sizeof text);
    return text;
}

std::vector<sockaddr_storage> interfaceAddresses(const std::string& interface, int family) {
    std::vector<sockaddr_storage> found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return found;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != family ||
            interface != entry->ifa_name) {
            continue;
        }
        sockaddr_storage address{};
        std::memcpy(&address, entry->ifa_addr,
                    family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
        if (family == AF_INET6 &&
            IN6_IS_ADDR_LINKLOCAL(&reinterpret_cast<const sockaddr_in6&>(address).sin6_addr)) {
            continue;
        }
        found.push_back(address);
    }
    ::freeifaddrs(list);
    return found;
}

ValueOrReason<RelayAddress> resolveRelay(const Destination& relay) {
    auto target = resolveProbeTarget(authorityOf(relay));
    if (const auto* reason = std::get_if<Reason>(&target)) {
        return Reason{"cannot use the relay " + reason->message};
    }
    const auto& resolved = std::get<ProbeTarget>(target);
    return RelayAddress{relay.host, resolved.address, resolved.length};
}

} // namespace corridex
