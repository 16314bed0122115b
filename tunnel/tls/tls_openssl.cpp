// The relay's TLS over OpenSSL: the library the tunnel loads (tls_module.h).
#include "tunnel/tls/burst_bio.h"
#include "tunnel/tls/tls_module.h"

#include <arpa/inet.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <climits>
#include <cstring>

namespace corridex {
namespace {

// The OpenSSL error queue's oldest entry, then emptied.
std::string takeOpenSslError() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) {
        return {};
    }
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

TlsStep stepOf(TlsStep::Kind kind, std::size_t moved = 0) {
    TlsStep step;
    step.kind = kind;
    step.moved = moved;
    return step;
}

TlsStep failed(std::string why, bool certificateRefused = false) {
    return {TlsStep::Kind::failed, 0, std::move(why), certificateRefused};
}

// What a call that wants to read or write waits for.
TlsStep waitFor(int sslError) {
    return stepOf(sslError == SSL_ERROR_WANT_READ ? TlsStep::Kind::wantsRead
                                                  : TlsStep::Kind::wantsWrite);
}

ValueOrReason<ssl_ctx_st*> clientContext(const std::string& caFile, bool systemStore) {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) {
        return Reason{"cannot set up TLS: " + takeOpenSslError()};
    }
    auto refuse = [context](std::string why) {
        SSL_CTX_free(context);
        return Reason{std::move(why)};
    };
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    if (systemStore) {
        // OpenSSL's own store: its certificate file and folder, or
        // SSL_CERT_FILE and SSL_CERT_DIR when set.
        if (SSL_CTX_set_default_verify_paths(context) != 1) {
            return refuse("cannot read the system's trusted certificates: " + takeOpenSslError());
        }
    } else if (SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1) {
        return refuse("cannot read the relay's CA certificates from " + caFile + ": " +
                      takeOpenSslError());
    }
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    // A TCP end without close_notify is a failure, not an end: the relay
    // (or the path to it) broke off, and the client is told so by a reset.
    // The relaying writes from a buffer that moves as it drains, and takes a
    // partial write as progress.
    SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                  SSL_MODE_RELEASE_BUFFERS);
    // TLS 1.3's AES-128-GCM first (OpenSSL's own order puts AES-256-GCM
    // first): as safe for this use, and a quarter less work a byte on both
    // ends, the relay's included (SSL_CTX_set_ciphersuites(3): the list in
    // order of preference).
    if (SSL_CTX_set_ciphersuites(context, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:"
                                          "TLS_CHACHA20_POLY1305_SHA256") != 1) {
        return refuse("cannot set up TLS: " + takeOpenSslError());
    }
    return context;
}

void freeContext(ssl_ctx_st* context) {
    SSL_CTX_free(context);
}

ValueOrReason<ssl_st*> session(ssl_ctx_st* context, int fd, const std::string& relayHost) {
    SSL* ssl = SSL_new(context);
    BIO* socket = ssl != nullptr ? newBurstBio(fd) : nullptr;
    if (socket == nullptr) {
        SSL_free(ssl);
        return Reason{"cannot set up TLS: " + takeOpenSslError()};
    }
    // Each read of the socket takes what the kernel holds (burst_bio.h),
    // rather than one record (a 5-byte header, then up to 16 KiB): MPTCP's
    // receive buffer tuning grows the buffer only when the bytes one read
    // copies within a round trip exceed the last round trip's, and on a path
    // of tens of microseconds a round trip spans a read or two, so reads of
    // one record left a quarter of fast downloads at a 150 KB window, a
    // third of full speed (docs/performance.md). So OpenSSL's read-ahead
    // stays off and its buffer holds one record, released whenever it
    // empties (SSL_MODE_RELEASE_BUFFERS), as the burst's is: an idle
    // connection holds neither.
    SSL_set_bio(ssl, socket, socket); // one reference, the session's
    in6_addr address{};
    const bool numeric = ::inet_pton(AF_INET, relayHost.c_str(), &address) == 1 ||
                         ::inet_pton(AF_INET6, relayHost.c_str(), &address) == 1;
    if (numeric ? X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), relayHost.c_str()) != 1
                : SSL_set_tlsext_host_name(ssl, relayHost.c_str()) != 1 ||
                      SSL_set1_host(ssl, relayHost.c_str()) != 1) {
        SSL_free(ssl);
        return Reason{
            (numeric ? "cannot check the relay's address " : "cannot check the relay's name ") +
            relayHost};
    }
    SSL_set_connect_state(ssl);
    return ssl;
}

void freeSession(ssl_st* ssl) {
    SSL_free(ssl);
}

// Why a handshake failed, in one line: the certificate's verification result
// when that is what failed, otherwise OpenSSL's first error or the system's.
TlsStep handshakeFailure(SSL* ssl, int sslError) {
    const long verified = SSL_get_verify_result(ssl);
    if (verified != X509_V_OK) {
        ERR_clear_error();
        return failed(std::string("the relay's certificate was refused: ") +
                          X509_verify_cert_error_string(verified),
                      true);
    }
    std::string error = takeOpenSslError();
    if (!error.empty()) {
        return failed("TLS failed: " + error);
    }
    if (sslError == SSL_ERROR_SYSCALL && errno != 0) {
        return failed(std::string("TLS failed: ") + std::strerror(errno));
    }
    return failed("the relay closed the connection during the TLS handshake");
}

TlsStep handshake(ssl_st* ssl) {
    errno = 0;
    const int result = SSL_do_handshake(ssl);
    if (result == 1) {
        return stepOf(TlsStep::Kind::moved);
    }
    const int error = SSL_get_error(ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        return waitFor(error);
    }
    return handshakeFailure(ssl, error);
}

// A TLS call that moved nothing: what it waits for, whether the relay ended
// its stream (TLS close_notify alone), or the failure (a TCP end without
// close_notify among them).
TlsStep settle(SSL* ssl, int result, bool reading) {
    const int error = SSL_get_error(ssl, result);
    if (error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE) {
        return waitFor(error);
    }
    if (reading && error == SSL_ERROR_ZERO_RETURN) {
        return stepOf(TlsStep::Kind::ended);
    }
    const int system = errno;
    if (ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) {
        ERR_clear_error();
        return failed("the relay's connection ended without TLS close_notify");
    }
    std::string why = takeOpenSslError();
    return failed(!why.empty()  ? std::move(why)
                  : system != 0 ? std::strerror(system)
                                : std::string("the relay closed the connection"));
}

TlsStep read(ssl_st* ssl, char* into, std::size_t capacity) {
    std::size_t got = 0;
    errno = 0;
    const int result = SSL_read_ex(ssl, into, capacity, &got);
    if (result == 1) {
        return stepOf(TlsStep::Kind::moved, got);
    }
    TlsStep step = settle(ssl, result, true);
    if (step.kind == TlsStep::Kind::wantsRead || step.kind == TlsStep::Kind::wantsWrite) {
        // OpenSSL's record buffer (some 18 KB, made for the read) is given
        // back unless it holds part of a record (SSL_free_buffers(3)); the
        // next read makes it again.
        [[maybe_unused]] const int freed = SSL_free_buffers(ssl);
    }
    return step;
}

TlsStep write(ssl_st* ssl, const char* from, std::size_t count) {
    std::size_t sent = 0;
    errno = 0;
    const int result = SSL_write_ex(ssl, from, count, &sent);
    if (result == 1) {
        return stepOf(TlsStep::Kind::moved, sent);
    }
    return settle(ssl, result, false);
}

void finishWriting(ssl_st* ssl) {
    SSL_shutdown(ssl);
    ERR_clear_error();
}

bool hasPending(ssl_st* ssl) {
    // TLS may hold a record not yet decrypted (SSL_pending counts only the
    // decrypted ones), and the burst read from the socket the records after
    // it.
    return SSL_has_pending(ssl) == 1 || burstBuffered(SSL_get_rbio(ssl)) > 0;
}

std::size_t base64(const unsigned char* from, std::size_t count, char* out) {
    // EVP_EncodeBlock takes an int; a login is at most a few KiB.
    if (count > INT_MAX / 4) {
        return 0;
    }
    const int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out), from, static_cast<int>(count));
    return length > 0 ? static_cast<std::size_t>(length) : 0;
}

bool sameBytes(std::string_view a, std::string_view b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

constexpr TlsModule module{tlsModuleVersion,
                           sizeof(TlsModule),
                           clientContext,
                           freeContext,
                           session,
                           freeSession,
                           handshake,
                           read,
                           write,
                           finishWriting,
                           hasPending,
                           base64,
                           sameBytes};

} // namespace
} // namespace corridex

extern "C" __attribute__((visibility("default"))) const corridex::TlsModule* corridex_tls_module() {
    return &corridex::module;
}
