// The TLS side of the relay connection: version 1.2 or later, the relay's
// certificate verified against the CA file given and nothing else (or,
// asked for, the system's trust store), and its name checked (an address
// against the certificate's IP entries). OpenSSL is in a library of its own
// (tunnel/tls/), loaded by the first context made.
#pragma once

#include "system/value_or_reason.h"
#include "tunnel/tls/tls_module.h"

#include <memory>
#include <string>
#include <string_view>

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
// OpenSSL's default paths for systemTrustStore (verification stays on); the
// reason names the TLS library when it cannot be loaded.
ValueOrReason<TlsContext> tlsClientContext(const std::string& caFile);

// A client session on the connected socket fd, to verify the relay's host
// (a name, sent as SNI too, or an IP address).
ValueOrReason<Tls> tlsSession(ssl_ctx_st* context, int fd, const std::string& relayHost);

// The TLS library's functions: loaded once for the process and kept to its
// end, or why it cannot be.
const ValueOrReason<const TlsModule*>& loadedTls();
// The same where a context has been made already, so the library is loaded
// (or, in a test, can be): the program ends with the reason otherwise.
const TlsModule& tls();

// What loadedTls does, from the library named (for the test of a missing
// one).
ValueOrReason<const TlsModule*> loadTlsModule(const char* file);

} // namespace corridex
