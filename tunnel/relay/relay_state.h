// What the tunnel knows of its relay, said with no client needed: ready (TLS
// verified and the login accepted), untrusted, refusing the login, or
// unreachable. Learnt by one check the relay answers itself, without
// reaching any destination: an OPTIONS request, with the login, for the
// relay's own address. squid asks for the login first (407 when it is
// wrong), and relay/squid.conf.in then refuses OPTIONS (403) before any rule
// that could look up a name or reach a destination. A CONNECT would ask the
// relay to reach somewhere; Max-Forwards: 0 is not used, since squid answers
// it (501) before it asks for the login.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace corridex {

enum class RelayState : std::uint8_t { unknown, ready, untrusted, loginRefused, unreachable };

// "unknown", "ready", "untrusted", "login refused", "unreachable": the
// figures' "relay" and the status line's piece.
const char* relayStateName(RelayState state);

// How one check ended.
struct RelayCheckEnd {
    bool certificateRefused = false; // the TLS handshake failed on the certificate
    std::optional<int> status;       // the relay's answer's HTTP status, when it answered
};

// The rule: a refused certificate is untrusted; 407 is the login refused;
// any other answer is ready (the relay asked for the login first and took
// it); no answer is unreachable.
RelayState relayStateOf(const RelayCheckEnd& end);

// The check's request: "OPTIONS http://relay/ HTTP/1.1" with the
// Proxy-Authorization line (proxyAuthorization's, with its CRLF).
std::string relayCheckRequest(const std::string& relayAuthority, const std::string& authorization);

} // namespace corridex
