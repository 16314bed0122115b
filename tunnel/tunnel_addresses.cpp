#include "tunnel/tunnel_addresses.h"

#include "system/host_resolution.h"
#include "system/interface_addresses.h"

#include <netinet/in.h>

namespace corridex {

std::vector<sockaddr_storage> uplinkAddresses(const std::string& interface, int family) {
    std::vector<sockaddr_storage> found;
    for (const InterfaceAddress& each : interfaceAddresses()) {
        if (each.interface != interface || each.address.ss_family != family ||
            (family == AF_INET6 &&
             IN6_IS_ADDR_LINKLOCAL(
                 &reinterpret_cast<const sockaddr_in6&>(each.address).sin6_addr))) {
            continue;
        }
        found.push_back(each.address);
    }
    return found;
}

ValueOrReason<RelayAddress> resolveRelay(const Destination& relay) {
    auto resolved = resolveHostPort(relay);
    if (const auto* reason = std::get_if<Reason>(&resolved)) {
        return Reason{"cannot use the relay '" + authorityOf(relay) + "': " + reason->message};
    }
    const auto& found = std::get<ResolvedAddress>(resolved);
    return RelayAddress{relay.host, found.address, found.length};
}

} // namespace corridex
