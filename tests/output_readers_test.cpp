#include "scanner/macos/hardware_ports.h"
#include "scanner/macos/output_readers.h"
#include "tests/support/fixture_files.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace corridex {
namespace {

using Names = std::vector<std::string>;

TEST(TrimmedOrFallback, TrimsBothClassesOrFallsBack) {
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"  On \n", "On"},
        {" \t\n \n\t", "fallback"},
        {"", "fallback"},
        {"\r\n\v\f", "fallback"},
        {"\u00A0\u3000x y\u2028\u0085", "x y"}, // Zs and Unicode newlines
        {"a\n  b", "a\n  b"},                   // inner line feeds and spaces stay
        {"\u200Bx", "\u200Bx"},                 // zero-width space is not Zs
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(trimmedOrFallback(c.text, "fallback"), c.expected);
    }
}

TEST(FirstMatch, FindsTheFirstLineBeginningWithThePrefix) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"gateway: 10.0.0.1\n  interface: en0\n", "en0"},
        {"gateway: 10.0.0.1\n", std::nullopt},
        {"interface:", ""},              // present but empty
        {"interface: interface:x", "x"}, // every occurrence goes
        {"  interface: en0\ninterface: en1", "en0"},
        {"route to: default\r\n  interface: en0\r\n", std::nullopt}, // CR LF is no line end
        {"\vinterface: en0", std::nullopt}, // only whitespace is trimmed in the test
        {"  interface: en0 \t", "en0"},
        {"my interface: en0", std::nullopt},
        {"my interface: x\n  interface: en0", "en0"}, // an earlier mid-line occurrence
        {"a\r\n  interface: en0\n  interface: en1", "en1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(firstMatch(c.text, "interface:"), c.expected);
    }
}

TEST(FirstMatch, ReadsTheRouteInterfaceOfRealMacs) {
    EXPECT_EQ(
        firstMatch(testing::readFixture("macbook-wifi-apple-silicon", "route.txt"), "interface:"),
        "en0");
    EXPECT_EQ(firstMatch(testing::readFixture("vpn-wireguard-utun", "route.txt"), "interface:"),
              "utun3");
}

TEST(CompactDns, KeepsTheFirstEighteenMarkedLines) {
    std::string many;
    std::string firstEighteen;
    for (int i = 0; i < 25; ++i) {
        const std::string line =
            "  nameserver[" + std::to_string(i) + "] : 10.0.0." + std::to_string(i);
        many += line + "\n";
        if (i < 18) {
            firstEighteen += (i > 0 ? "\n" : "") + line;
        }
    }
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {many, firstEighteen.substr(2)}, // the final trim takes the first line's indent
        {"DNS configuration\n\nresolver #1\n  domain : local\n", "No DNS output returned."},
        {"", "No DNS output returned."},
        {"x\n  if_index : 4 (en0)\nreach\n  redflags here\n",
         "if_index : 4 (en0)\n  redflags here"},
        {"  nameserver[0] : 1.1.1.1\r\n  nameserver[1] : 8.8.8.8\r\n",
         "nameserver[0] : 1.1.1.1\r\n  nameserver[1] : 8.8.8.8"}, // one line, trimmed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(compactDNS(c.text), c.expected);
    }
}

TEST(ActiveInterfaceNames, JudgesEachInterfaceBlock) {
    struct Case {
        const char* what;
        std::string text;
        Names expected;
    };
    const Case cases[] = {
        {"blank-line separated",
         "lo0: flags=8049<UP,LOOPBACK,RUNNING> mtu 16384\n\tinet 127.0.0.1\n\n"
         "en0: flags=8863<UP,RUNNING> mtu 1500\n\tstatus: active\n",
         {"en0"}},
        {"macOS layout, no blank lines",
         "lo0: flags=8049<UP,LOOPBACK,RUNNING> mtu 16384\n\tinet 127.0.0.1\n"
         "en0: flags=8863<UP,RUNNING> mtu 1500\n\tstatus: active\n"
         "en1: flags=8863<UP,RUNNING> mtu 1500\n\tstatus: inactive\n"
         "en7: flags=8863<UP,RUNNING> mtu 1500\n\tstatus: active\n",
         {"en0", "en7"}},
        {"no active block", "en1: flags=8863<UP>\n\tstatus: inactive\n", {}},
        {"first line without a colon", "en0 flags\n\tstatus: active\n", {}},
        {"leading spaces stay in the name", "  en0: flags=1<UP>\n\tstatus: active", {"  en0"}},
        {"three line feeds", "a: x\n\n\nen0: flags=1<UP>\n\tstatus: active", {"en0"}},
        {"a blank line after CR LF still cuts", "en0: x\r\n\n\tstatus: active", {"\tstatus"}},
        {"status: active anywhere in the block", "en9: x\n\tdesc: status: active\n", {"en9"}},
        {"sorted by scalar values",
         "wg0: x\n status: active\nutun3: x\n status: active\nutun10: x\n status: active\n",
         {"utun10", "utun3", "wg0"}},
        {"duplicates stay", "en0: a\n status: active\nen0: b\n status: active\n", {"en0", "en0"}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(activeInterfaceNames(c.text), c.expected);
    }
}

TEST(ActiveInterfaceNames, CountsPointToPointTunnelsHoldingAnIpv4Address) {
    const std::string up = "utun3: flags=8051<UP,POINTOPOINT,RUNNING,MULTICAST> mtu 1420\n";
    struct Case {
        const char* what;
        std::string text;
        Names expected;
    };
    const Case cases[] = {
        {"WireGuard tunnel", up + "\tinet 10.0.44.2 --> 10.0.44.2 netmask 0xffffffff\n", {"utun3"}},
        {"system tunnel, link-local IPv6 only",
         up + "\tinet6 fe80::1%utun3 prefixlen 64 scopeid 0x12\n",
         {}},
        {"not running",
         "ppp0: flags=8011<UP,POINTOPOINT,MULTICAST> mtu 1280\n\tinet 10.1.1.1 --> 10.1.1.2\n",
         {}},
        {"flag names are whole names",
         "ppp0: flags=1<UPX,RUNNINGX,POINTOPOINTX>\n\tinet 10.1.1.1\n",
         {}},
        {"not point to point", "en9: flags=8863<UP,BROADCAST,RUNNING>\n\tinet 10.1.1.1\n", {}},
        {"a status line decides alone", up + "\tinet 10.0.0.2\n\tstatus: inactive\n", {}},
        {"inet6 is not inet", up + "\tinet6 2001:db8::1 prefixlen 64\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(activeInterfaceNames(c.text), c.expected);
    }
}

TEST(ActiveInterfaceNames, TreatsCanonicallyEquivalentNamesAsEqual) {
    // "é" precomposed and decomposed compare equal, so input order decides.
    const std::string composed = "caf\u00E9";
    const std::string decomposed = "cafe\u0301";
    const std::string text = decomposed + ": x\n status: active\n" + composed +
                             ": x\n status: active\nca: x\n status: active\n";
    EXPECT_EQ(activeInterfaceNames(text), (Names{"ca", decomposed, composed}));
}

TEST(ActiveInterfaceNames, ReadsRealMacs) {
    struct Case {
        const char* machine;
        Names expected;
    };
    const Case cases[] = {
        {"macbook-wifi-apple-silicon", {"awdl0", "en0"}},
        {"desktop-ethernet-en0", {"en0"}},
        {"vpn-wireguard-utun", {"awdl0", "en0", "en5", "utun3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.machine);
        EXPECT_EQ(activeInterfaceNames(testing::readFixture(c.machine, "ifconfig.txt")),
                  c.expected);
    }
}

TEST(WifiPowerIsOn, OnlyAnOnStateCountsAsOn) {
    struct Case {
        std::string text;
        bool on;
    };
    const Case cases[] = {
        {"Wi-Fi Power (en0): On\n", true},
        {"AirPort Power (en0): ON", true},
        {"  Wi-Fi Power (en0):   on  \n", true},
        {"Wi-Fi Power (en0): Off\n", false},
        {"Configuration error", false},
        {"no information", false},
        {"en0 is not a Wi-Fi interface.\n** Error: Error obtaining wireless information.\n", false},
        {"", false},
        {" \n\t", false},
        {"Command failed: /usr/sbin/networksetup -getairportpower en0", false},
        {"Wi-Fi Power (en0): Online", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(wifiPowerIsOn(c.text), c.on);
    }
}

TEST(HardwarePorts, PairEachPortWithTheDeviceLineAfterIt) {
    struct Case {
        const char* what;
        const char* listing;
        std::vector<HardwarePort> ports;
        std::optional<std::string> wifi;
    };
    const Case cases[] = {
        {"two Wi-Fi ports: the first is the Wi-Fi device",
         "Hardware Port: Wi-Fi\nDevice: en1\n\nHardware Port: Wi-Fi\nDevice: en7\n",
         {{"Wi-Fi", "en1"}, {"Wi-Fi", "en7"}},
         "en1"},
        {"a Wi-Fi port with an empty device is no device",
         "Hardware Port: Wi-Fi\nDevice: \n\nHardware Port: AirPort\nDevice: en2\n",
         {{"Wi-Fi", ""}, {"AirPort", "en2"}},
         "en2"},
        {"a stray Device: line belongs to no port",
         "Device: en9\nHardware Port: Ethernet\nDevice: en0\nDevice: en3\n",
         {{"Ethernet", "en0"}},
         std::nullopt},
        {"a port without a device line is left out",
         "Hardware Port: Thunderbolt Bridge\nHardware Port: Wi-Fi\nDevice: en0\n",
         {{"Wi-Fi", "en0"}},
         "en0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<HardwarePort> ports = hardwarePortList(c.listing);
        EXPECT_EQ(ports, c.ports);
        EXPECT_EQ(wifiDeviceOf(ports), c.wifi);
    }
}

} // namespace
} // namespace corridex
