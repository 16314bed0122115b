#include "tunnel/relay/tls_client.h"

#include "tunnel/relay/burst_bio.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cerrno>
#include <cstring>

namespace corridex {
void TlsContextFree::operator()(ssl_ctx_st* context) const {
    SSL_CTX_free(context);
}

void TlsFree::operator()(ssl_st* ssl) const {
    SSL_free(ssl);
}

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

ValueOrReason<TlsContext> tlsClientContext(const std::string& caFile) {
    TlsContext context(SSL_CTX_new(TLS_client_method()));
    if (!context) {
        return Reason{"cannot set up TLS: " + takeOpenSslError()};
    }
    SSL_CTX_set_min_proto_version(context.get(), TLS1_2_VERSION);
    if (caFile == systemTrustStore) {
        // OpenSSL's own store: its certificate file and folder, or
        // SSL_CERT_FILE and SSL_CERT_DIR when set.
        if (SSL_CTX_set_default_verify_paths(context.get()) != 1) {
            return Reason{"cannot read the system's trusted certificates: " + takeOpenSslError()};
        }
    } else if (SSL_CTX_load_verify_locations(context.get(), caFile.c_str(), nullptr) != 1) {
        return Reason{"cannot read the relay's CA certificates from " + caFile + ": " +
                      takeOpenSslError()};
    }
    SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, nullptr);
    // A TCP end without close_notify is a failure, not an end: the relay
    // (or the path to it) broke off, and the client is told so by a reset.
    // The relaying writes from a buffer that moves as it drains, and takes a
    // partial write as progress.
    SSL_CTX_set_mode(context.get(), SSL_MODE_ENABLE_PARTIAL_WRITE |
                                        SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER |
                                        SSL_MODE_RELEASE_BUFFERS);
    // TLS 1.3's AES-128-GCM first (OpenSSL's own order puts AES-256-GCM
    // first): as safe for this use, and a quarter less work a byte on both
    // ends, the relay's included (SSL_CTX_set_ciphersuites(3): the list in
    // order of preference).
    if (SSL_CTX_set_ciphersuites(context.get(), "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:"
                                                "TLS_CHACHA20_POLY1305_SHA256") != 1) {
        return Reason{"cannot set up TLS: " + takeOpenSslError()};
    }
    return context;
}

ValueOrReason<Tls> tlsSession(ssl_ctx_st* context, int fd, const std::string& relayHost) {
    Tls ssl(SSL_new(context));
    BIO* socket = ssl ? newBurstBio(fd) : nullptr;
    if (socket == nullptr) {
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
    SSL_set_bio(ssl.get(), socket, socket); // one reference, the session's
    in6_addr address{};
    const bool numeric = ::inet_pton(AF_INET, relayHost.c_str(), &address) == 1 ||
                         ::inet_pton(AF_INET6, relayHost.c_str(), &address) == 1;
    if (numeric) {
        if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), relayHost.c_str()) != 1) {
            return Reason{"cannot check the relay's address " + relayHost};
        }
    } else if (SSL_set_tlsext_host_name(ssl.get(), relayHost.c_str()) != 1 ||
               SSL_set1_host(ssl.get(), relayHost.c_str()) != 1) {
        return Reason{"cannot check the relay's name " + relayHost};
    }
    SSL_set_connect_state(ssl.get());
    return ssl;
}

std::string tlsFailure(ssl_st* ssl, int sslError) {
    const long verified = SSL_get_verify_result(ssl);
    if (verified != X509_V_OK) {
        ERR_clear_error();
        return std::string("the relay's certificate was refused: ") +
               X509_verify_cert_error_string(verified);
    }
    std::string error = takeOpenSslError();
    if (!error.empty()) {
        return "TLS failed: " + error;
    }
    if (sslError == SSL_ERROR_SYSCALL && errno != 0) {
        return std::string("TLS failed: ") + std::strerror(errno);
    }
    return "the relay closed the connection during the TLS handshake";
}

} // namespace corridex
