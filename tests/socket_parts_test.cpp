// The system's sockets and addresses: HOST:PORT, its resolution, addresses
// compared and written, the interfaces' addresses, and the timed connect
// over loopback only.
#include "system/host_port.h"
#include "system/host_resolution.h"
#include "system/interface_addresses.h"
#include "system/socket_address.h"
#include "system/timed_connect.h"
#include "system/wait_for.h"
#include "tests/support/loopback_port.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <optional>
#include <string>

namespace corridex {
namespace {

// The system's own name for it ("lo", "lo0").
const std::string loopbackInterface = testing::loopbackInterface();

TEST(Authority, ParsesWhatAConnectNamesAndNothingThatCouldInjectALine) {
    EXPECT_EQ(parseAuthority("example.lab:443"), (HostPort{"example.lab", 443}));
    EXPECT_EQ(parseAuthority("[::1]:8080"), (HostPort{"::1", 8080}));
    EXPECT_EQ(parseAuthority("[fe80::1%en0]:22"), (HostPort{"fe80::1%en0", 22}));
    for (const char* bad :
         {"", "example.lab", ":443", "a:", "a:0", "a:65536", "a:-1", "a:+1", "a: 1", "::1:443",
          "[1.2.3.4]:80", "[::1]443", "a b:1", "a\r\n:1", "a/b:1", "a@b:1"}) {
        EXPECT_FALSE(parseAuthority(bad)) << bad;
    }
    EXPECT_EQ(authorityOf({"2001:db8::1", 443}), "[2001:db8::1]:443");
    EXPECT_EQ(authorityOf({"example.lab", 80}), "example.lab:80");
    EXPECT_FALSE(isSafeHost(std::string(256, 'a')));
}

TEST(HostPortParse, SaysWhatIsWrongWithTheText) {
    const std::string longest(255, 'a');
    struct Case {
        std::string text;
        bool portZeroAllowed;
        std::optional<HostPort> parsed; // nothing: refused with the reason
        const char* reason;
    };
    const Case cases[] = {
        {"example.lab:443", false, HostPort{"example.lab", 443}, ""},
        {"192.0.2.10:1", false, HostPort{"192.0.2.10", 1}, ""},
        {"192.0.2.10:65535", false, HostPort{"192.0.2.10", 65535}, ""},
        {"[2001:db8::1]:443", false, HostPort{"2001:db8::1", 443}, ""},
        {"[fe80::1%en0]:22", false, HostPort{"fe80::1%en0", 22}, ""},
        {longest + ":1", false, HostPort{longest, 1}, ""},
        {"127.0.0.1:0", true, HostPort{"127.0.0.1", 0}, ""},
        {"", false, {}, "expected HOST:PORT (an IPv6 address as [ADDRESS]:PORT)"},
        {"example.lab", false, {}, "expected HOST:PORT (an IPv6 address as [ADDRESS]:PORT)"},
        {"::1:443", false, {}, "expected HOST:PORT (an IPv6 address as [ADDRESS]:PORT)"},
        {"[::1]443", false, {}, "expected [ADDRESS]:PORT"},
        {"[::1:443", false, {}, "expected [ADDRESS]:PORT"},
        {":443", false, {}, "no host"},
        {"[]:443", false, {}, "no host"},
        {"[192.0.2.10]:443", false, {}, "brackets hold an IPv6 address alone"},
        {"a:", false, {}, "the port is not a number"},
        {"a:x", false, {}, "the port is not a number"},
        {"a:-1", false, {}, "the port is not a number"},
        {"a:+1", false, {}, "the port is not a number"},
        {"a: 1", false, {}, "the port is not a number"},
        {"a:1 ", false, {}, "the port is not a number"},
        {"a:99999999999", false, {}, "the port is not a number"},
        {"a:0", false, {}, "port out of range (1 to 65535)"},
        {"a:65536", false, {}, "port out of range (1 to 65535)"},
        {"a:65536", true, {}, "port out of range (0 to 65535)"},
        {"a b:1", false, {}, "not a host name or address"},
        {"a\r\n:1", false, {}, "not a host name or address"},
        {"a/b:1", false, {}, "not a host name or address"},
        {std::string(256, 'a') + ":1", false, {}, "not a host name or address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseHostPort(c.text, c.portZeroAllowed);
        if (c.parsed) {
            ASSERT_TRUE(std::holds_alternative<HostPort>(parsed))
                << std::get<Reason>(parsed).message;
            EXPECT_EQ(std::get<HostPort>(parsed), *c.parsed);
            // Written back, it reads the same.
            EXPECT_EQ(parseAuthority(authorityOf(*c.parsed), c.portZeroAllowed), c.parsed);
        } else {
            ASSERT_TRUE(std::holds_alternative<Reason>(parsed));
            EXPECT_EQ(std::get<Reason>(parsed).message, c.reason);
        }
    }
}

sockaddr_storage addressOf(const char* text, std::uint16_t port = 0) {
    sockaddr_storage address{};
    auto& four = reinterpret_cast<sockaddr_in&>(address);
    auto& six = reinterpret_cast<sockaddr_in6&>(address);
    if (::inet_pton(AF_INET, text, &four.sin_addr) == 1) {
        four.sin_family = AF_INET;
        four.sin_port = htons(port);
    } else if (::inet_pton(AF_INET6, text, &six.sin6_addr) == 1) {
        six.sin6_family = AF_INET6;
        six.sin6_port = htons(port);
    }
    return address; // AF_UNSPEC when neither
}

TEST(SameAddress, ComparesHostsWithAnIpv4MappedAddressAsItsIpv4Address) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    const Case cases[] = {
        {"192.0.2.1", "192.0.2.1", true},
        {"192.0.2.1", "192.0.2.2", false},
        {"192.0.2.1", "::ffff:192.0.2.1", true},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1", true},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.2", false},
        {"::ffff:192.0.2.1", "192.0.2.2", false},
        {"2001:db8::1", "2001:db8::1", true},
        {"2001:db8::1", "2001:db8::2", false},
        {"192.0.2.1", "2001:db8::1", false},
        {"::192.0.2.1", "192.0.2.1", false}, // IPv4-compatible is not mapped
        {"0.0.0.0", "::", false},
        {"none", "none", false}, // neither family
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " ~ " + c.b);
        // Ports aside, and either way round.
        EXPECT_EQ(sameAddress(addressOf(c.a, 80), addressOf(c.b, 443)), c.same);
        EXPECT_EQ(sameAddress(addressOf(c.b), addressOf(c.a)), c.same);
    }
}

TEST(AddressText, WritesEachFamilyAndAScopeAsItsInterface) {
    for (const char* text : {"192.0.2.1", "2001:db8::1", "::ffff:192.0.2.1", "::"}) {
        SCOPED_TRACE(text);
        const sockaddr_storage address = addressOf(text, 443);
        EXPECT_EQ(addressText(address), text);
        const void* bytes =
            address.ss_family == AF_INET
                ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in&>(address).sin_addr)
                : static_cast<const void*>(
                      &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
        EXPECT_EQ(addressText(address.ss_family, bytes), text);
    }
    sockaddr_storage scoped = addressOf("fe80::1");
    reinterpret_cast<sockaddr_in6&>(scoped).sin6_scope_id =
        ::if_nametoindex(loopbackInterface.c_str());
    EXPECT_EQ(addressText(scoped), std::string("fe80::1%") + loopbackInterface);
    EXPECT_EQ(addressText(addressOf("none")), "?");
}

TEST(ResolveHostPort, UsesAnAddressAsGivenAndResolvesAName) {
    const auto four = std::get<ResolvedAddress>(resolveHostPort({"127.0.0.1", 443}));
    EXPECT_FALSE(four.byName);
    EXPECT_EQ(four.length, sizeof(sockaddr_in));
    EXPECT_TRUE(sameAddress(four.address, addressOf("127.0.0.1")));
    EXPECT_EQ(ntohs(reinterpret_cast<const sockaddr_in&>(four.address).sin_port), 443);

    const std::string zoned = std::string("fe80::1%") + loopbackInterface;
    const auto six = std::get<ResolvedAddress>(resolveHostPort({zoned, 22}));
    EXPECT_FALSE(six.byName);
    EXPECT_EQ(six.address.ss_family, AF_INET6);
    EXPECT_EQ(reinterpret_cast<const sockaddr_in6&>(six.address).sin6_scope_id,
              ::if_nametoindex(loopbackInterface.c_str()));
    EXPECT_EQ(addressText(six.address), zoned);

    // localhost is in every hosts file.
    const auto named = std::get<ResolvedAddress>(resolveHostPort({"localhost", 443}));
    EXPECT_TRUE(named.byName);
    const std::string text = addressText(named.address);
    EXPECT_TRUE(text == "127.0.0.1" || text == "::1") << text;
}

TEST(InterfaceAddresses, ListTheLoopbackAddressOnTheLoopbackInterface) {
    const auto addresses = interfaceAddresses();
    EXPECT_TRUE(std::any_of(addresses.begin(), addresses.end(), [](const InterfaceAddress& a) {
        return a.interface == loopbackInterface && ipv4Of(a.address) == 0x7F000001u;
    }));
    for (const InterfaceAddress& each : addresses) {
        EXPECT_TRUE(each.address.ss_family == AF_INET || each.address.ss_family == AF_INET6);
    }
}

// A connect to a loopback port, bound to the loopback interface unless
// told otherwise, waited for as the probe waits.
ConnectOutcome connectOnce(const testing::LoopbackPort& port, const ConnectSetup& setup) {
    const auto target = std::get<ResolvedAddress>(resolveHostPort(*parseAuthority(port.target())));
    const auto now = TimedConnect::Clock::now();
    TimedConnect connect(target.address, target.length, setup, now, now + std::chrono::seconds(5));
    std::optional<ConnectOutcome> outcome = connect.check(now, 0);
    if (!outcome) {
        EXPECT_TRUE(connect.connecting());
        const Waited waited = waitFor(connect.descriptor(), POLLOUT, connect.deadline(), nullptr);
        outcome = connect.check(TimedConnect::Clock::now(), waited.events);
    }
    EXPECT_TRUE(outcome.has_value());
    EXPECT_FALSE(connect.check(TimedConnect::Clock::now()).has_value()) << "told once";
    return outcome.value_or(ConnectOutcome{});
}

TEST(TimedConnect, SaysHowTheConnectEnded) {
    testing::LoopbackPort listening(testing::LoopbackPort::Mode::listening);
    testing::LoopbackPort refusing(testing::LoopbackPort::Mode::refusing);
    ASSERT_TRUE(listening.ok() && refusing.ok());
    const std::string noSuchInterface = testing::missingInterfaceText("nosuchif0");
    struct Case {
        const char* what = "";
        const testing::LoopbackPort& port;
        ConnectSetup setup;
        int error = 0;
        bool began = true;
        const char* reason = nullptr; // nothing: the system's words, whatever they are
    };
    const Case cases[] = {
        {"connected", listening, {.interface = loopbackInterface}, 0, true, ""},
        {"connected unbound, with data's options",
         listening,
         {.resetOnClose = true, .carriesData = true},
         0,
         true,
         ""},
        // MPTCP where the system gives it, else TCP: either connects.
        {"connected as MPTCP or TCP", listening, {.mptcp = true}, 0, true, ""},
        {"refused", refusing, {.interface = loopbackInterface}, ECONNREFUSED, true, nullptr},
        {"no such interface",
         listening,
         {.interface = "nosuchif0"},
         ENODEV,
         false,
         noSuchInterface.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ConnectOutcome outcome = connectOnce(c.port, c.setup);
        EXPECT_EQ(outcome.began, c.began);
        if (c.began) {
            EXPECT_EQ(outcome.error, c.error);
            EXPECT_EQ(outcome.answered(), true); // connected or refused: the far end answered
        } else {
            EXPECT_NE(outcome.error, 0);
            EXPECT_FALSE(outcome.answered());
        }
        if (c.reason != nullptr) {
            EXPECT_EQ(outcome.reason, c.reason);
        } else {
            EXPECT_FALSE(outcome.reason.empty());
        }
        EXPECT_GE(outcome.elapsedMs, 0);
    }
}

TEST(TimedConnect, EndsAtItsDeadlineAndLeavesTheSocketToItsOwner) {
    testing::LoopbackPort listening(testing::LoopbackPort::Mode::listening);
    ASSERT_TRUE(listening.ok());
    const auto target =
        std::get<ResolvedAddress>(resolveHostPort(*parseAuthority(listening.target())));
    const auto now = TimedConnect::Clock::now();
    TimedConnect connect(target.address, target.length, {}, now, now + std::chrono::seconds(1));
    ASSERT_TRUE(connect.connecting());
    EXPECT_TRUE(connect.pending());
    EXPECT_FALSE(connect.check(now, 0).has_value()); // not yet due
    const auto late = connect.check(connect.deadline(), 0);
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(late->error, ETIMEDOUT);
    EXPECT_FALSE(late->answered());
    EXPECT_FALSE(connect.pending());
    // Timed out, not closed: the probe keeps it for answers that come late.
    const Descriptor kept = connect.release();
    EXPECT_GE(kept.get(), 0);
    EXPECT_EQ(connect.descriptor(), -1);
}

} // namespace
} // namespace corridex
