// Socket addresses (sockaddr_storage of AF_INET or AF_INET6): compared and
// written as text.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>

namespace corridex {

// An IPv4 address, or the IPv4 address an IPv6 one maps (::ffff:a.b.c.d),
// in host order.
std::optional<std::uint32_t> ipv4Of(const sockaddr_storage& address);

// The same host address, ports and scopes aside. An IPv4-mapped IPv6
// address is the IPv4 address it maps: a dual-stack socket names an IPv4
// peer or source so.
bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b);

// "192.0.2.10", "2001:db8::1", "fe80::1%en0" (an IPv6 address's scope as
// its interface's name, or number); "?" for another family.
std::string addressText(const sockaddr_storage& address);

// The same for an address's bytes (4 for AF_INET, 16 for AF_INET6).
std::string addressText(int family, const void* bytes);

} // namespace corridex
