#include "tunnel/tunnel_addresses.h"

#include "system/host_resolution.h"
#include "system/interface_addresses.h"

#include <net/if.h>
#include <netinet/in.h>

namespace corridex {

std::optional<Reason> unknownUplink(const std::vector<std::string>& uplinks) {
    for (const std::string& uplink : uplinks) {
        if (::if_nametoindex(uplink.c_str()) == 0) {
            return Reason{"--uplink " + uplink + ": this system has no interface of that name"};
        }
    }
    return std::nullopt;
}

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

ValueOrReason<RelayEnd> relayEndOf(const Destination& relay, const std::string& caFile) {
    auto address = resolveRelay(relay);
    if (auto* reason = std::get_if<Reason>(&address)) {
        return *reason;
    }
    auto tls = tlsClientContext(caFile);
    if (auto* reason = std::get_if<Reason>(&tls)) {
        return *reason;
    }
    return RelayEnd{std::get<RelayAddress>(address), std::move(std::get<TlsContext>(tls))};
}

} // namespace corridex
