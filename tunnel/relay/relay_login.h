// The relay's login: its user and password, and the Proxy-Authorization
// header made of them. The password is read from the environment or from a
// file only its owner can read, never from the command line, and is never
// printed.
#pragma once

#include "system/value_or_reason.h"
#include "tunnel/local/local_request.h"

#include <cstddef>
#include <optional>
#include <string>

namespace corridex {

struct RelayLogin {
    std::string user;
    std::string password;
};

// The password from the file when one is named (a file readable or writable
// by its group or others is refused, as ssh refuses a key), otherwise from
// environmentValue (CORRIDEX_RELAY_PASSWORD). One trailing newline is not
// part of it. Empty passwords are refused. what names it in the reasons
// (the local login's password is read the same way).
ValueOrReason<std::string> relayPassword(const std::optional<std::string>& passwordFile,
                                         const char* environmentValue,
                                         const std::string& what = "relay password");

// "Proxy-Authorization: Basic base64(user:password)\r\n" (RFC 7617).
std::string proxyAuthorization(const RelayLogin& login);

// The check of the tunnel's own login that local clients are asked for:
// in constant time, whatever they send.
LocalLoginCheck localLoginCheck(const RelayLogin& login);

// Overwrites the whole of the string's storage (by a write the compiler
// keeps: secret_wipe_{linux,macos}.cpp) and empties it: for what held the
// password or the header.
void wipeSecret(std::string& text);
// The same of count bytes of other storage.
void wipeSecretBytes(char* bytes, std::size_t count);

} // namespace corridex
