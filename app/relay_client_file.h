// The client file a relay's owner hands to a user (scripts/relay.sh client
// writes it): the relay's address, its CA certificate and the user's name,
// never a password. JSON, one object:
//
//   {"kind": "corridex relay client", "version": 1,
//    "relay": "relay.example.org:3129", "user": "alice",
//    "ca": "-----BEGIN CERTIFICATE-----\n…"}
//
// "ca" is the PEM text of the CA that signed the relay's certificate, or
// "system" for a relay whose certificate a public CA signed. Read bounded;
// the values are then checked as the command line's.
#pragma once

#include "system/value_or_reason.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace corridex {

inline constexpr std::size_t maxRelayClientFile = std::size_t{64} * 1024;

struct RelayClientFile {
    std::string relay;
    std::string user;
    std::string ca; // PEM, or "system"
};

// The file's text read: refused when it is longer than maxRelayClientFile,
// not JSON, of another kind or version, or a value is missing, not text or
// too long.
ValueOrReason<RelayClientFile> readRelayClientFile(std::string_view text);

} // namespace corridex
