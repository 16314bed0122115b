// The relay's TLS as the library that carries OpenSSL hands it to the
// tunnel: a table of functions, taken with dlopen when a tunnel, a path test
// or a relay check first needs TLS. A program that never does (the window
// until then, a one-shot run) maps neither OpenSSL nor this library: their
// loading and relocations cost the window's first frame some 2 ms
// (docs/performance.md).
//
// The library is built with the programs from the same sources and compiler,
// so the table passes the standard library's types; version names the
// table's form, and size its layout, and a library of another form or size
// is refused.
#pragma once

#include "system/value_or_reason.h"

#include <cstddef>
#include <string>
#include <string_view>

struct ssl_ctx_st;
struct ssl_st;

namespace corridex {

// What one TLS call did: bytes moved (its count), or what it waits for, or
// the relay's end of its stream (close_notify alone), or why it failed.
struct TlsStep {
    enum class Kind { moved, wantsRead, wantsWrite, ended, failed };
    Kind kind = Kind::failed;
    std::size_t moved = 0;
    std::string error;               // when failed, in one line
    bool certificateRefused = false; // when a handshake failed on the certificate
};

struct TlsModule {
    int version;
    std::size_t size; // sizeof(TlsModule) where it was built
    // A client context: TLS 1.2 or later, the relay's certificate verified
    // against caFile alone, or against OpenSSL's default paths when
    // systemStore is set.
    ValueOrReason<ssl_ctx_st*> (*clientContext)(const std::string& caFile, bool systemStore);
    void (*freeContext)(ssl_ctx_st* context);
    // A client session on the connected, non-blocking socket fd, to verify
    // relayHost (a name, sent as SNI too, or an IP address).
    ValueOrReason<ssl_st*> (*session)(ssl_ctx_st* context, int fd, const std::string& relayHost);
    void (*freeSession)(ssl_st* ssl);
    TlsStep (*handshake)(ssl_st* ssl);
    // A read that waits gives OpenSSL's record buffer back, so that an idle
    // connection keeps none.
    TlsStep (*read)(ssl_st* ssl, char* into, std::size_t capacity);
    TlsStep (*write)(ssl_st* ssl, const char* from, std::size_t count);
    // close_notify: nothing more will be written.
    void (*finishWriting)(ssl_st* ssl);
    // Bytes TLS holds that the socket will not wake the loop for.
    bool (*hasPending)(ssl_st* ssl);
    // RFC 4648 base64 of count bytes into out, which has room for
    // 4 * ((count + 2) / 3) + 1; the length written, without the NUL.
    std::size_t (*base64)(const unsigned char* from, std::size_t count, char* out);
    // In constant time for equal sizes, whatever they hold.
    bool (*sameBytes)(std::string_view a, std::string_view b);
};

inline constexpr int tlsModuleVersion = 1;

} // namespace corridex

// The library's one exported symbol.
extern "C" const corridex::TlsModule* corridex_tls_module();
inline constexpr const char* tlsModuleEntry = "corridex_tls_module";
