#include "system/routing_messages.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace corridex::darwin {
namespace {

std::uint32_t number(std::span<const unsigned char> bytes, std::size_t at, std::size_t size) {
    // Darwin's Macs are little-endian (x86-64 and arm64), as are the
    // recorded bytes.
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i) {
        value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

// A sockaddr's space in a message: its length rounded up to 4 bytes, and 4
// for a length of 0 (xnu bsd/net/rtsock.c, ROUNDUP32).
std::size_t spaceOf(std::size_t length) {
    return length == 0 ? 4 : (length + 3) / 4 * 4;
}

bool allZero(std::span<const unsigned char> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b == 0; });
}

// The destination and netmask of a route message after its header.
void readRoute(std::span<const unsigned char> message, RoutingMessage& read) {
    const int present = static_cast<int>(number(message, routeAddressesAt, 4));
    std::span<const unsigned char> destination;
    std::span<const unsigned char> netmask;
    bool hasNetmask = false;
    std::size_t at = routeHeaderSize;
    for (int bit = 0; bit < 8; ++bit) {
        if ((present & (1 << bit)) == 0) {
            continue;
        }
        if (at >= message.size()) {
            return; // the sockaddrs the flags name are not all there
        }
        const std::size_t length = std::min<std::size_t>(message[at], message.size() - at);
        const auto address = message.subspan(at, length);
        if (bit == 0) {
            destination = address;
        } else if (bit == 2) {
            netmask = address;
            hasNetmask = true;
        }
        at += spaceOf(length);
    }
    if (destination.size() < 2) {
        return;
    }
    // sockaddr_in holds its address from byte 4, sockaddr_in6 from byte 8.
    std::size_t from = 0;
    if (destination[1] == afInet) {
        read.family = AF_INET;
        from = 4;
    } else if (destination[1] == afInet6) {
        read.family = AF_INET6;
        from = 8;
    } else {
        return;
    }
    const auto address =
        destination.size() > from ? destination.subspan(from) : std::span<const unsigned char>();
    // A mask absent or of no bits (a sockaddr of length 0, or all zero past
    // its length and family) is everywhere, unless the route is a host's.
    const bool zeroMask = !hasNetmask || netmask.size() <= 2 || allZero(netmask.subspan(2));
    read.defaultRoute = (read.flags & rtfHost) == 0 && zeroMask &&
                        allZero(address.first(std::min<std::size_t>(address.size(), 16)));
}

} // namespace

std::vector<RoutingMessage> readRoutingMessages(std::span<const unsigned char> bytes) {
    std::vector<RoutingMessage> messages;
    std::size_t at = 0;
    while (bytes.size() - at >= 4) {
        const std::size_t length = number(bytes, at, 2);
        if (length < 4 || length > bytes.size() - at) {
            break;
        }
        const auto message = bytes.subspan(at, length);
        at += length;
        if (message[2] != rtmVersion) {
            continue;
        }
        RoutingMessage read;
        read.type = message[3];
        switch (read.type) {
        case rtmAdd:
        case rtmDelete:
        case rtmChange:
        case rtmGet:
        case rtmGet2:
            if (length < routeHeaderSize) {
                continue;
            }
            read.index = static_cast<int>(number(message, routeIndexAt, 2));
            read.flags = number(message, routeFlagsAt, 4);
            readRoute(message, read);
            break;
        case rtmInterfaceInfo:
            if (length < linkHeaderSize) {
                continue;
            }
            read.index = static_cast<int>(number(message, linkIndexAt, 2));
            read.flags = number(message, linkFlagsAt, 4);
            break;
        case rtmNewAddress:
        case rtmDeleteAddress:
            if (length < addressHeaderSize) {
                continue;
            }
            read.index = static_cast<int>(number(message, addressIndexAt, 2));
            break;
        default:
            break;
        }
        messages.push_back(read);
    }
    return messages;
}

void RoutingChanges::knowLink(int index, unsigned flags) {
    links_[index] = flags & (iffUp | iffRunning);
}

bool RoutingChanges::changes(const RoutingMessage& message) {
    switch (message.type) {
    case rtmInterfaceInfo: {
        const unsigned state = message.flags & (iffUp | iffRunning);
        const auto [known, added] = links_.try_emplace(message.index, state);
        if (added) {
            return true; // a link not seen before
        }
        if (known->second == state) {
            return false;
        }
        known->second = state;
        return true;
    }
    case rtmNewAddress:
    case rtmDeleteAddress:
        return true;
    case rtmAdd:
    case rtmDelete:
    case rtmChange:
        return message.defaultRoute;
    default:
        return false;
    }
}

std::vector<DefaultRouteRecord> defaultRoutesOf(std::span<const unsigned char> dump) {
    std::vector<DefaultRouteRecord> routes;
    for (const RoutingMessage& message : readRoutingMessages(dump)) {
        if ((message.type == rtmGet || message.type == rtmGet2) && message.defaultRoute &&
            (message.flags & rtfUp) != 0 && message.index > 0 && routes.size() < maxLinkRecords) {
            routes.push_back({message.family, message.index,
                              (message.flags & rtfInterfaceScope) != 0 ? 1U : 0U});
        }
    }
    return routes;
}

} // namespace corridex::darwin
