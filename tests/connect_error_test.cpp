// A failed connect's text: on the Mac, a host unreachable on the local
// network names macOS 15's local network permission as a possible cause.
#include "system/connect_error.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace corridex {
namespace {

sockaddr_storage addressOf(const char* text) {
    sockaddr_storage address{};
    auto& in = reinterpret_cast<sockaddr_in&>(address);
    auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
    if (::inet_pton(AF_INET, text, &in.sin_addr) == 1) {
        address.ss_family = AF_INET;
    } else if (::inet_pton(AF_INET6, text, &in6.sin6_addr) == 1) {
        address.ss_family = AF_INET6;
    }
    return address;
}

TEST(ConnectError, NamesTheLocalNetworkPermissionWhereItMayBeTheCause) {
    struct Case {
        const char* address;
        bool local;
    };
    const Case cases[] = {
        {"10.1.2.3", true},     {"172.16.0.1", true},   {"172.31.255.254", true},
        {"172.32.0.1", false},  {"172.15.0.1", false},  {"192.168.1.10", true},
        {"192.169.0.1", false}, {"169.254.7.7", true},  {"198.51.100.7", false},
        {"127.0.0.1", false},   {"fd12:3456::1", true}, {"fc00::1", true},
        {"fe80::1", true},      {"febf::1", true},      {"fec0::1", false},
        {"2001:db8::1", false}, {"::1", false},
    };
    const std::string plain = std::strerror(EHOSTUNREACH);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const sockaddr_storage to = addressOf(c.address);
        EXPECT_EQ(isLocalNetworkAddress(to), c.local);
        const std::string guarded = connectErrorText(EHOSTUNREACH, to, true);
        EXPECT_TRUE(guarded.starts_with(plain));
        EXPECT_EQ(guarded.find("Privacy & Security > Local Network") != std::string::npos, c.local);
        // Elsewhere, or for another error, the system's text alone.
        EXPECT_EQ(connectErrorText(EHOSTUNREACH, to, false), plain);
        EXPECT_EQ(connectErrorText(ECONNREFUSED, to, true), std::strerror(ECONNREFUSED));
    }
}

} // namespace
} // namespace corridex
