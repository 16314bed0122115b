// Where the test through the relay takes its bytes from and sends them:
// http://HOST:PORT/PATH, reached through the relay's CONNECT. Apart from the
// test itself, so that reading --test-url needs no OpenSSL.
#pragma once

#include "system/value_or_reason.h"
#include "tunnel/local/destination.h"

#include <string>
#include <string_view>

namespace corridex {

struct TestTarget {
    Destination where;
    std::string path; // "/corridex-test"
};

// The test target scripts/relay.sh starts beside squid, on the relay host's
// loopback.
inline constexpr std::string_view defaultTestUrl = "http://127.0.0.1:3139/corridex-test";

// http://HOST[:PORT][/PATH] (port 80 without one; path "/" without one); the
// host as every HOST:PORT is, the path without spaces or control bytes.
ValueOrReason<TestTarget> parseTestUrl(std::string_view url);

} // namespace corridex
