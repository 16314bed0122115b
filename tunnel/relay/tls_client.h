// The TLS side of the relay connection (OpenSSL): version 1.2 or later, the
// relay's certificate verified against the CA file given and nothing else
// (or, asked for, the system's trust store), and its name checked (an
// address against the certificate's IP entries).
#pragma once

#include "system/value_or_reason.h"

#include <memory>
#include <string>
#include <string_view>

struct ssl_ctx_st;
struct ssl_st;

namespace corridex {

struct TlsContextFree {
    void operator()(ssl_ctx_st* context) const;
};
using TlsContext = std::unique_ptr<ssl_ctx_st, TlsContextFree>;

struct TlsFree {
    void operator()(ssl_st* ssl) const;
};
using Tls = std::unique_ptr<ssl_st, TlsFree>;

// The CA "file" that names the system's trust store instead (--relay-ca
// system): for a relay whose certificate a public CA signed. A file of that
// name is given with its folder (./system).
inline constexpr std::string_view systemTrustStore = "system";

// A client context trusting the certificates in caFile alone, or those of
// OpenSSL's default paths for systemTrustStore (verification stays on).
ValueOrReason<TlsContext> tlsClientContext(const std::string& caFile);

// A client session on the connected socket fd, to verify the relay's host
// (a name, sent as SNI too, or an IP address).
ValueOrReason<Tls> tlsSession(ssl_ctx_st* context, int fd, const std::string& relayHost);

// Why a handshake failed, in one line: the certificate's verification
// result when that is what failed, otherwise OpenSSL's first error or the
// system's.
std::string tlsFailure(ssl_st* ssl, int sslError);

// The OpenSSL error queue's oldest entry, then emptied.
std::string takeOpenSslError();

} // namespace corridex
