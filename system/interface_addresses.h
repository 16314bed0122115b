// The addresses of this host's interfaces, as getifaddrs(3) lists them.
#pragma once

#include <sys/socket.h>

#include <string>
#include <vector>

namespace corridex {

struct InterfaceAddress {
    std::string interface; // "en0"
    sockaddr_storage address{};
};

// Every IPv4 and IPv6 address, in the system's order; empty when the
// system gives no list.
std::vector<InterfaceAddress> interfaceAddresses();

} // namespace corridex
