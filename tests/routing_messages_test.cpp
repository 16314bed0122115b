// Darwin's routing-socket messages, as the kernel lays them out (xnu's
// bsd/net/route.h and bsd/net/if.h, little-endian): which of them change
// the facts, and the default routes of a routing table dump. The bytes are
// built here field by field at Darwin's offsets, written out as literals.
#include "system/routing_messages.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corridex {
namespace {

using Bytes = std::vector<unsigned char>;

void put(Bytes& bytes, std::size_t at, std::uint32_t value, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

// A message's header: its length, version 5 and type.
Bytes header(unsigned char type, std::size_t size) {
    Bytes bytes(size, 0);
    put(bytes, 0, static_cast<std::uint32_t>(size), 2);
    bytes[2] = 5;
    bytes[3] = type;
    return bytes;
}

void append(Bytes& message, const Bytes& sockaddr) {
    message.insert(message.end(), sockaddr.begin(), sockaddr.end());
    message.resize((message.size() + 3) / 4 * 4);
    put(message, 0, static_cast<std::uint32_t>(message.size()), 2);
}

// struct if_msghdr (112 bytes): ifm_flags at 8, ifm_index at 12.
Bytes linkInfo(int index, std::uint32_t flags) {
    Bytes bytes = header(0xe, 112);
    put(bytes, 8, flags, 4);
    put(bytes, 12, static_cast<std::uint32_t>(index), 2);
    return bytes;
}

// struct ifa_msghdr (20 bytes): ifam_index at 12.
Bytes addressMessage(unsigned char type, int index) {
    Bytes bytes = header(type, 20);
    put(bytes, 12, static_cast<std::uint32_t>(index), 2);
    return bytes;
}

// sockaddr_in (16 bytes, the address at 4), sockaddr_in6 (28, at 8).
Bytes inet(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d) {
    return {16, 2, 0, 0, a, b, c, d, 0, 0, 0, 0, 0, 0, 0, 0};
}
Bytes inet6Any() {
    Bytes bytes(28, 0);
    bytes[0] = 28;
    bytes[1] = 30;
    return bytes;
}
Bytes inet6Gateway() { // fe80::1
    Bytes bytes = inet6Any();
    bytes[8] = 0xfe;
    bytes[9] = 0x80;
    bytes[23] = 1;
    return bytes;
}

// struct rt_msghdr (92 bytes): rtm_index at 4, rtm_flags at 8, rtm_addrs
// at 12; then the sockaddrs its bits name, each rounded up to 4 bytes.
Bytes route(unsigned char type, int index, std::uint32_t flags, const Bytes& destination,
            const Bytes& gateway, const std::optional<Bytes>& netmask) {
    Bytes bytes = header(type, 92);
    put(bytes, 4, static_cast<std::uint32_t>(index), 2);
    put(bytes, 8, flags, 4);
    put(bytes, 12, 0x1 | 0x2 | (netmask ? 0x4 : 0), 4);
    append(bytes, destination);
    append(bytes, gateway);
    if (netmask) {
        append(bytes, *netmask);
    }
    return bytes;
}

constexpr std::uint32_t up = 0x1, gateway = 0x2, host = 0x4, staticRoute = 0x800,
                        scoped = 0x1000000, cloned = 0x20000, linkInfoFlag = 0x400;
const Bytes noBits{0}; // a mask of length 0: every bit zero

Bytes joined(const std::vector<Bytes>& messages) {
    Bytes all;
    for (const Bytes& message : messages) {
        all.insert(all.end(), message.begin(), message.end());
    }
    return all;
}

TEST(RoutingMessages, CountsOnlyWhatChangesTheFacts) {
    constexpr std::uint32_t en0Up = 0x8863; // UP BROADCAST RUNNING SIMPLEX MULTICAST
    struct Case {
        const char* what;
        Bytes message;
        bool changes;
    };
    const Case cases[] = {
        {"en0's periodic report, nothing changed", linkInfo(4, en0Up), false},
        {"the same again", linkInfo(4, en0Up), false},
        {"en0 no longer running", linkInfo(4, en0Up & ~0x40U), true},
        {"still not running", linkInfo(4, en0Up & ~0x40U), false},
        {"running again, a flag of no interest changed too", linkInfo(4, 0x8963), true},
        {"a link not seen before", linkInfo(17, 0x8051), true},
        {"an address added", addressMessage(0xc, 4), true},
        {"an address removed", addressMessage(0xd, 4), true},
        {"a neighbour's host route cloned",
         route(0x1, 4, up | host | cloned | linkInfoFlag, inet(192, 0, 2, 7), inet(192, 0, 2, 7),
               std::nullopt),
         false},
        {"a network's route changed",
         route(0x3, 4, up | gateway | staticRoute, inet(10, 0, 0, 0), inet(192, 0, 2, 1),
               Bytes{5, 2, 0, 0, 255}),
         false},
        {"an IPv4 default route added",
         route(0x1, 4, up | gateway | staticRoute, inet(0, 0, 0, 0), inet(192, 0, 2, 1), noBits),
         true},
        {"an IPv6 default route, scoped, removed",
         route(0x2, 4, up | gateway | scoped, inet6Any(), inet6Gateway(), inet6Any()), true},
        {"an IPv4 default route changed, no mask",
         route(0x3, 5, up | gateway, inet(0, 0, 0, 0), inet(198, 51, 100, 1), std::nullopt), true},
        {"a host route to 0.0.0.0 is not everywhere",
         route(0x1, 4, up | host, inet(0, 0, 0, 0), inet(192, 0, 2, 1), std::nullopt), false},
        {"a multicast membership (RTM_NEWMADDR)", addressMessage(0xf, 4), false},
        {"a lookup that failed (RTM_MISS)",
         route(0x7, 0, 0, inet(203, 0, 113, 9), inet(0, 0, 0, 0), std::nullopt), false},
    };
    darwin::RoutingChanges changes;
    changes.knowLink(4, en0Up);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto messages = darwin::readRoutingMessages(c.message);
        ASSERT_EQ(messages.size(), 1U);
        EXPECT_EQ(changes.changes(messages[0]), c.changes);
    }
}

TEST(RoutingMessages, ReadsWholeMessagesOfItsVersionOnly) {
    Bytes otherVersion = linkInfo(4, 0x1);
    otherVersion[2] = 4;
    Bytes shortLink = header(0xe, 16); // shorter than if_msghdr
    const Bytes all =
        joined({linkInfo(4, 0x8863), otherVersion, shortLink, addressMessage(0xc, 9)});
    const auto messages = darwin::readRoutingMessages(all);
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_EQ(messages[0], (darwin::RoutingMessage{0xe, 4, 0x8863, 0, false}));
    EXPECT_EQ(messages[1], (darwin::RoutingMessage{0xc, 9, 0, 0, false}));

    // A length past the bytes, or below a header's: the walk stops there.
    Bytes cut = addressMessage(0xc, 4);
    cut.resize(12);
    EXPECT_EQ(darwin::readRoutingMessages(joined({addressMessage(0xd, 3), cut})).size(), 1U);
    EXPECT_TRUE(darwin::readRoutingMessages(Bytes{2, 0, 5, 0xc}).empty());
    EXPECT_TRUE(darwin::readRoutingMessages(Bytes{}).empty());
    // sockaddrs the flags name but the message lacks: read as no route.
    Bytes bare = header(0x1, 92);
    put(bare, 12, 0x7, 4);
    const auto read = darwin::readRoutingMessages(bare);
    ASSERT_EQ(read.size(), 1U);
    EXPECT_FALSE(read[0].defaultRoute);
}

// A table as NET_RT_DUMP gives it: RTM_GET messages one after another.
TEST(RoutingMessages, FindsTheDefaultRoutesOfBothFamiliesInADump) {
    const Bytes dump = joined({
        route(0x4, 4, up | gateway | staticRoute, inet(0, 0, 0, 0), inet(192, 0, 2, 1), noBits),
        route(0x4, 6, up | gateway | scoped, inet(0, 0, 0, 0), inet(198, 51, 100, 1), noBits),
        route(0x4, 1, up | host, inet(127, 0, 0, 1), inet(127, 0, 0, 1), std::nullopt),
        route(0x4, 4, up | gateway, inet(10, 0, 0, 0), inet(192, 0, 2, 1), Bytes{5, 2, 0, 0, 255}),
        route(0x4, 4, gateway, inet(0, 0, 0, 0), inet(192, 0, 2, 9), noBits), // not up
        route(0x4, 4, up | gateway | scoped, inet6Any(), inet6Gateway(), inet6Any()),
        route(0x14, 7, up | gateway, inet6Any(), inet6Gateway(), std::nullopt), // RTM_GET2
    });
    const std::vector<DefaultRouteRecord> expected = {
        {AF_INET, 4, 0}, {AF_INET, 6, 1}, {AF_INET6, 4, 1}, {AF_INET6, 7, 0}};
    EXPECT_EQ(darwin::defaultRoutesOf(dump), expected);
    // An IPv6-only network: its one default route is found.
    EXPECT_EQ(darwin::defaultRoutesOf(
                  route(0x4, 4, up | gateway, inet6Any(), inet6Gateway(), inet6Any())),
              (std::vector<DefaultRouteRecord>{{AF_INET6, 4, 0}}));
}

} // namespace
} // namespace corridex
