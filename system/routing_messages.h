// Darwin's routing-socket messages (route(4)), read from their bytes on any
// system, so that recorded messages are tested on Linux too. The change
// monitor reads the socket's messages with it, and the link snapshot the
// routing table's sysctl dump (NET_RT_DUMP), which is made of the same
// messages. The layouts are Darwin's, as offsets from xnu's bsd/net/route.h
// (rt_msghdr) and bsd/net/if.h (if_msghdr, ifa_msghdr); on the Mac
// static_asserts in route_monitor_macos.cpp hold them to the real structs.
#pragma once

#include "system/link_snapshot.h"

#include <cstddef>
#include <map>
#include <span>
#include <vector>

namespace corridex::darwin {

// Numbers as Darwin's headers give them (they differ from Linux's).
inline constexpr unsigned char rtmVersion = 5;
inline constexpr unsigned char rtmAdd = 0x1;
inline constexpr unsigned char rtmDelete = 0x2;
inline constexpr unsigned char rtmChange = 0x3;
inline constexpr unsigned char rtmGet = 0x4;
inline constexpr unsigned char rtmNewAddress = 0xc;
inline constexpr unsigned char rtmDeleteAddress = 0xd;
inline constexpr unsigned char rtmInterfaceInfo = 0xe;
inline constexpr unsigned char rtmGet2 = 0x14;
inline constexpr int rtaDestination = 0x1;
inline constexpr int rtaGateway = 0x2;
inline constexpr int rtaNetmask = 0x4;
inline constexpr int rtfUp = 0x1;
inline constexpr int rtfHost = 0x4;
inline constexpr int rtfInterfaceScope = 0x1000000;
inline constexpr unsigned iffUp = 0x1;
inline constexpr unsigned iffRunning = 0x40;
inline constexpr unsigned char afInet = 2;
inline constexpr unsigned char afInet6 = 30;

// Where the fields read lie. Every message starts with its length (2
// bytes), version and type; then, by type:
inline constexpr std::size_t routeHeaderSize = 92;   // rt_msghdr, rt_msghdr2
inline constexpr std::size_t routeIndexAt = 4;       // rtm_index, 2 bytes
inline constexpr std::size_t routeFlagsAt = 8;       // rtm_flags
inline constexpr std::size_t routeAddressesAt = 12;  // rtm_addrs
inline constexpr std::size_t linkHeaderSize = 112;   // if_msghdr
inline constexpr std::size_t linkFlagsAt = 8;        // ifm_flags
inline constexpr std::size_t linkIndexAt = 12;       // ifm_index, 2 bytes
inline constexpr std::size_t addressHeaderSize = 20; // ifa_msghdr
inline constexpr std::size_t addressIndexAt = 12;    // ifam_index, 2 bytes

struct RoutingMessage {
    unsigned char type = 0;
    int index = 0;             // the interface's
    unsigned flags = 0;        // a link's (if_flags) or a route's (RTF_*)
    int family = 0;            // a route's destination: this system's AF_INET or AF_INET6, else 0
    bool defaultRoute = false; // a route to everywhere: a zero destination and mask

    friend bool operator==(const RoutingMessage&, const RoutingMessage&) = default;
};

// Each whole message of the bytes, in order; a message of another version
// is skipped, and the walk stops at one that does not fit. Bounded by the
// bytes: a message is never shorter than its header.
std::vector<RoutingMessage> readRoutingMessages(std::span<const unsigned char> bytes);

// Which messages change the facts a scan reads: a link appearing or its up
// or running flags changing (a Mac repeats RTM_IFINFO about every 15 s with
// nothing changed), an address added or removed, a default route added,
// changed or removed. It remembers each link's flags.
class RoutingChanges {
  public:
    // The flags of a link as it is now (from the system's list at start).
    void knowLink(int index, unsigned flags);
    bool changes(const RoutingMessage& message);

  private:
    std::map<int, unsigned> links_; // index to its up and running flags
};

// The default routes of a routing table dump, each family's: those with
// an interface scope (a Mac keeps one per extra interface) after the one
// unscoped, as metric 1 against 0.
std::vector<DefaultRouteRecord> defaultRoutesOf(std::span<const unsigned char> dump);

} // namespace corridex::darwin
