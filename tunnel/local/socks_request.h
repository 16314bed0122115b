// The SOCKS 5 requests a local client sends (RFC 1928): the greeting that
// offers authentication methods, then one request. Only CONNECT is served,
// with the "no authentication required" method (the listener is on
// loopback, reachable by this machine's own programs alone), or with RFC
// 1929's username/password when the tunnel asks for a local login.
#pragma once

#include "tunnel/local/destination.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace corridex {

// The reply codes of RFC 1928 section 6 that the tunnel gives.
enum class SocksReply : std::uint8_t {
    succeeded = 0x00,
    generalFailure = 0x01,
    notAllowed = 0x02,
    networkUnreachable = 0x03,
    hostUnreachable = 0x04,
    connectionRefused = 0x05,
    ttlExpired = 0x06,
    commandNotSupported = 0x07,
    addressTypeNotSupported = 0x08,
};

// How far the bytes received so far go.
struct SocksParse {
    enum class State { needMore, done, failed } state = State::needMore;
    std::size_t consumed = 0; // bytes of the message, when done
    // The greeting: whether "no authentication" was offered. A request: its
    // destination.
    bool noAuthentication = false;
    bool usernamePassword = false; // RFC 1929's method 02
    Destination destination;
    // What to answer when failed: for the greeting the method reply
    // (0xFF, none acceptable), for a request a reply with this code.
    SocksReply failure = SocksReply::generalFailure;
    // A request's command when it is not CONNECT (BIND 2, UDP ASSOCIATE 3).
    std::uint8_t command = 0;
};

// SOCKS 4's refusal (its reply 0x5B, "rejected or failed"): that version is
// not served.
std::vector<std::uint8_t> socks4Refusal();

// VER NMETHODS METHODS.
SocksParse parseSocksGreeting(std::span<const std::uint8_t> bytes);

// RFC 1929's VER ULEN UNAME PLEN PASSWD, after the method 02 was chosen.
struct SocksLogin {
    SocksParse::State state = SocksParse::State::needMore;
    std::size_t consumed = 0;
    std::string_view user, password; // within the bytes given
};
SocksLogin parseSocksLogin(std::span<const std::uint8_t> bytes);

// Its status reply: 01 00, or 01 01 when refused.
std::vector<std::uint8_t> socksLoginReply(bool accepted);

// VER CMD RSV ATYP DST.ADDR DST.PORT.
SocksParse parseSocksRequest(std::span<const std::uint8_t> bytes);

// The method reply: 05 00 (no authentication), 05 02 (a login, RFC 1929),
// or 05 FF when no method offered is served.
std::vector<std::uint8_t> socksMethodReply(bool accepted, bool login = false);

// The reply to a request, with an all-zero IPv4 bound address (clients do
// not use it for CONNECT).
std::vector<std::uint8_t> socksReply(SocksReply code);

} // namespace corridex
