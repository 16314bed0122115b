#include "probe/probe_target.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace corridex {
namespace {

// The target as given, on one line: control characters as \xNN.
std::string escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

ProbeTargetError failure(const std::string& text, const std::string& why) {
    std::string message = "'";
    message.append(escaped(text)).append("': ").append(why);
    return {std::move(message)};
}

std::string numericHost(const sockaddr* address, socklen_t length) {
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) {
        return "?";
    }
    return host;
}

// An IPv4 address, or the IPv4 address an IPv6 one maps (::ffff:a.b.c.d).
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

} // namespace

std::optional<ProbeTargetError> refusedTarget(const ProbeTarget& target,
                                              const std::vector<sockaddr_storage>& hostAddresses) {
    const auto why = [&](const char* reason) {
        return failure(target.text,
                       std::string(reason) + ": the system answers it itself, over no uplink");
    };
    if (const auto four = ipv4Of(target.address)) {
        if (*four == 0) {
            return why("an unspecified address");
        }
        if ((*four >> 24) == 127) {
            return why("a loopback address");
        }
        if ((*four >> 28) == 0xE) {
            return why("a multicast address");
        }
        if (*four == 0xFFFFFFFF) {
            return why("the broadcast address");
        }
    } else if (target.address.ss_family == AF_INET6) {
        const auto& six = reinterpret_cast<const sockaddr_in6&>(target.address);
        if (IN6_IS_ADDR_UNSPECIFIED(&six.sin6_addr)) {
            return why("an unspecified address");
        }
        if (IN6_IS_ADDR_LOOPBACK(&six.sin6_addr)) {
            return why("a loopback address");
        }
        if (IN6_IS_ADDR_MULTICAST(&six.sin6_addr)) {
            return why("a multicast address");
        }
        if (IN6_IS_ADDR_LINKLOCAL(&six.sin6_addr) && six.sin6_scope_id == 0) {
            return failure(target.text, "a link-local address needs its interface "
                                        "([fe80::1%en0]:443)");
        }
    }
    for (const sockaddr_storage& own : hostAddresses) {
        if (sameAddress(own, target.address)) {
            return why("one of this host's own addresses");
        }
    }
    return std::nullopt;
}

std::vector<sockaddr_storage> hostAddresses() {
    std::vector<sockaddr_storage> addresses;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return addresses;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr ||
            (entry->ifa_addr->sa_family != AF_INET && entry->ifa_addr->sa_family != AF_INET6)) {
            continue;
        }
        sockaddr_storage address{};
        std::memcpy(&address, entry->ifa_addr,
                    entry->ifa_addr->sa_family == AF_INET ? sizeof(sockaddr_in)
                                                          : sizeof(sockaddr_in6));
        addresses.push_back(address);
    }
    ::freeifaddrs(list);
    return addresses;
}

std::vector<std::string> defaultProbeTargets() {
    return {"1.1.1.1:443", "9.9.9.9:443"};
}

ValueOrReason<ProbeTarget> resolveProbeTarget(const std::string& text) {
    std::string host;
    std::string port;
    if (text.starts_with("[")) {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return failure(text, "expected [ADDRESS]:PORT");
        }
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos || text.find(':') != colon) {
            return failure(text, "expected HOST:PORT (an IPv6 address as [ADDRESS]:PORT)");
        }
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (host.empty()) {
        return failure(text, "no host");
    }
    unsigned number = 0;
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || error != std::errc() || end != port.data() + port.size()) {
        return failure(text, "the port is not a number");
    }
    if (number < 1 || number > 65535) {
        return failure(text, "port out of range (1 to 65535)");
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
    if (status != 0 || found == nullptr) {
        return failure(text, std::string("does not resolve (") + ::gai_strerror(status) + ")");
    }
    ProbeTarget target;
    target.text = text;
    std::memcpy(&target.address, found->ai_addr, found->ai_addrlen);
    target.length = found->ai_addrlen;
    // A name may stand for several addresses: say which one is probed.
    addrinfo numeric{};
    numeric.ai_flags = AI_NUMERICHOST;
    addrinfo* asNumber = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &numeric, &asNumber) == 0) {
        ::freeaddrinfo(asNumber);
    } else {
        target.text.append(" (").append(numericHost(found->ai_addr, found->ai_addrlen)).append(")");
    }
    ::freeaddrinfo(found);
    return target;
}

ValueOrReason<std::vector<ProbeTarget>> usableProbeTargets(const std::vector<std::string>& texts) {
    std::vector<ProbeTarget> targets;
    const std::vector<sockaddr_storage> own = hostAddresses();
    for (const std::string& text : texts.empty() ? defaultProbeTargets() : texts) {
        auto resolved = resolveProbeTarget(text);
        auto* target = std::get_if<ProbeTarget>(&resolved);
        if (target == nullptr) {
            return std::get<Reason>(resolved);
        }
        if (std::optional<ProbeTargetError> refused = refusedTarget(*target, own)) {
            return *refused;
        }
        targets.push_back(std::move(*target));
    }
    return targets;
}

} // namespace corridex
