// Where a local client asks the tunnel to connect: a host (a name, an IPv4
// address or an IPv6 address) and a port, as the SOCKS or HTTP request gave
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corridex {

struct Destination {
    std::string host; // an IPv6 address without its brackets
    std::uint16_t port = 0;

    friend bool operator==(const Destination&, const Destination&) = default;
};

// "host:port", "[2001:db8::1]:443": the authority an HTTP CONNECT names.
std::string authorityOf(const Destination& destination);

// A host the relay can be asked for: 1 to 255 characters, each a letter, a
// digit or one of ".-_:%" (names, IPv4 and IPv6 addresses with a zone), so
// that nothing a client sends can add a line or a header to the request the
// relay reads.
bool isSafeHost(std::string_view host);

// "host:port" or "[v6]:port" with a port from 1 to 65535 (from 0, "any
// free port", for a listen address), or nothing.
std::optional<Destination> parseAuthority(std::string_view text, bool portZeroAllowed = false);

} // namespace corridex
