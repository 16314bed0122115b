#include "probe/probe_target.h"

#include "system/host_port.h"
#include "system/host_resolution.h"
#include "system/interface_addresses.h"
#include "system/socket_address.h"

#include <netinet/in.h>

#include <cstdint>
#include <cstdio>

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
                                        "([fe80::1%eth0]:443 on Linux, "
                                        "[fe80::1%en0]:443 on a Mac)");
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
    for (const InterfaceAddress& each : interfaceAddresses()) {
        addresses.push_back(each.address);
    }
    return addresses;
}

std::vector<std::string> defaultProbeTargets() {
    return {"1.1.1.1:443", "9.9.9.9:443"};
}

ValueOrReason<ProbeTarget> resolveProbeTarget(const std::string& text) {
    auto parsed = parseHostPort(text);
    if (const auto* reason = std::get_if<Reason>(&parsed)) {
        return failure(text, reason->message);
    }
    auto resolved = resolveHostPort(std::get<HostPort>(parsed));
    if (const auto* reason = std::get_if<Reason>(&resolved)) {
        return failure(text, reason->message);
    }
    const auto& found = std::get<ResolvedAddress>(resolved);
    ProbeTarget target{text, found.address, found.length};
    // A name may stand for several addresses: say which one is probed.
    if (found.byName) {
        target.text.append(" (").append(addressText(found.address)).append(")");
    }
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
