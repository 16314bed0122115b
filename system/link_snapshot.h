// The kernel's view of the links, their addresses and the default routes, as
// plain records: read from rtnetlink on Linux (RTM_GETLINK with
// IFLA_LINKINFO, RTM_GETADDR, RTM_GETROUTE; rtnetlink(7)). Other systems have
// no such interface and say so.
#pragma once

#include "system/value_or_reason.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace corridex {

struct LinkRecord {
    int index = 0;
    std::string name;
    unsigned flags = 0;        // IFF_UP, IFF_RUNNING, IFF_LOWER_UP, IFF_LOOPBACK, IFF_POINTOPOINT
    unsigned char operState{}; // IF_OPER_*: 0 unknown, 6 up
    unsigned short type = 0;   // ARPHRD_*: 1 Ethernet, 65534 none
    std::string kind;          // IFLA_INFO_KIND: "veth", "tun", "bridge", … or empty
    bool hasLinkAddress = false;
    int master = 0; // the bridge's or bond's index, 0 for none

    friend bool operator==(const LinkRecord&, const LinkRecord&) = default;
};

struct AddressRecord {
    int index = 0;
    int family = 0;      // AF_INET or AF_INET6
    std::string text;    // "192.0.2.7", "2001:db8::7"
    bool global = false; // of universe scope
    friend bool operator==(const AddressRecord&, const AddressRecord&) = default;
};

// A route of the main table to everywhere (a prefix of length 0).
struct DefaultRouteRecord {
    int family = 0;
    int index = 0; // the interface it leaves by
    std::uint32_t metric = 0;
    friend bool operator==(const DefaultRouteRecord&, const DefaultRouteRecord&) = default;
};

// Each dump, or the system's reason it could not be read. A dump is bounded:
// past maxRecords it stops and keeps what it has.
inline constexpr std::size_t maxLinkRecords = 1 << 18;
ValueOrReason<std::vector<LinkRecord>> dumpLinks();
ValueOrReason<std::vector<AddressRecord>> dumpAddresses();
ValueOrReason<std::vector<DefaultRouteRecord>> dumpDefaultRoutes();

#if defined(__linux__)
// The parsers behind them, of one dump's bytes as the kernel sends them
// (a sequence of netlink messages); messages that do not fit are skipped.
// Exposed for the fuzz targets.
void parseLinkMessages(std::span<const unsigned char> bytes, std::vector<LinkRecord>& links);
void parseAddressMessages(std::span<const unsigned char> bytes,
                          std::vector<AddressRecord>& addresses);
void parseRouteMessages(std::span<const unsigned char> bytes,
                        std::vector<DefaultRouteRecord>& routes);
#endif

} // namespace corridex
