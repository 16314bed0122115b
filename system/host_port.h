// HOST:PORT as people and requests write it: a name, an IPv4 address or an
// IPv6 address in brackets, then a port. The one parser of --relay,
// --listen, --probe-target and a client's CONNECT.
#pragma once

#include "system/value_or_reason.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corridex {

struct HostPort {
    std::string host; // an IPv6 address without its brackets
    std::uint16_t port = 0;

    friend bool operator==(const HostPort&, const HostPort&) = default;
};

// "host:port", "[2001:db8::1]:443": the authority an HTTP CONNECT names.
std::string authorityOf(const HostPort& hostPort);

// A host as a name or an address: 1 to 255 characters, each a letter, a
// digit or one of ".-_:%" (IPv6 addresses with a zone too), so that nothing
// it holds can add a line or a header to a request that names it.
bool isSafeHost(std::string_view host);

// "host:port" or "[v6]:port" (brackets hold an IPv6 address alone) with a
// port from 1 to 65535, from 0 ("any free port", for a listen address) when
// allowed. The reason says what is wrong with the text: "no host", "port
// out of range (1 to 65535)".
ValueOrReason<HostPort> parseHostPort(std::string_view text, bool portZeroAllowed = false);

// The same, where the reason is not needed.
inline std::optional<HostPort> parseAuthority(std::string_view text, bool portZeroAllowed = false) {
    auto parsed = parseHostPort(text, portZeroAllowed);
    if (auto* hostPort = std::get_if<HostPort>(&parsed)) {
        return std::move(*hostPort);
    }
    return std::nullopt;
}

} // namespace corridex
