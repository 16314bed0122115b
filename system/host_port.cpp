#include "system/host_port.h"

#include <charconv>

namespace corridex {

std::string authorityOf(const HostPort& hostPort) {
    const bool v6 = hostPort.host.find(':') != std::string::npos;
    return (v6 ? "[" + hostPort.host + "]" : hostPort.host) + ":" + std::to_string(hostPort.port);
}

bool isSafeHost(std::string_view host) {
    if (host.empty() || host.size() > 255) {
        return false;
    }
    for (const char c : host) {
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum && c != '.' && c != '-' && c != '_' && c != ':' && c != '%') {
            return false;
        }
    }
    return true;
}

ValueOrReason<HostPort> parseHostPort(std::string_view text, bool portZeroAllowed) {
    std::string_view host;
    std::string_view port;
    const bool bracketed = text.starts_with('[');
    if (bracketed) {
        const auto close = text.find(']');
        if (close == std::string_view::npos || text.substr(close + 1, 1) != ":") {
            return Reason{"expected [ADDRESS]:PORT"};
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string_view::npos || text.find(':') != colon) {
            return Reason{"expected HOST:PORT (an IPv6 address as [ADDRESS]:PORT)"};
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty()) {
        return Reason{"no host"};
    }
    if (bracketed && host.find(':') == std::string_view::npos) {
        return Reason{"brackets hold an IPv6 address alone"};
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (port.empty() || error != std::errc() || end != port.data() + port.size()) {
        return Reason{"the port is not a number"};
    }
    if ((value == 0 && !portZeroAllowed) || value > 65535) {
        return Reason{portZeroAllowed ? "port out of range (0 to 65535)"
                                      : "port out of range (1 to 65535)"};
    }
    if (!isSafeHost(host)) {
        return Reason{"not a host name or address"};
    }
    return HostPort{std::string(host), static_cast<std::uint16_t>(value)};
}

} // namespace corridex
