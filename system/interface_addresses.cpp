#include "system/interface_addresses.h"

#include <ifaddrs.h>
#include <netinet/in.h>

#include <cstring>

namespace corridex {

std::vector<InterfaceAddress> interfaceAddresses() {
    std::vector<InterfaceAddress> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return addresses;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr ||
            (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6)) {
            continue;
        }
        InterfaceAddress found;
        found.interface = entry->ifa_name;
        std::memcpy(&found.address, entry->ifa_addr,
                    entry->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in)
                                                          : sizeof(sockaddr_in6));
        addresses.push_back(std::move(found));
    }
    ::freeifaddrs(list);
    return addresses;
}

} // namespace corridex
