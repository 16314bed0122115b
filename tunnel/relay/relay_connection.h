// One connection to the relay, driven by the tunnel's loop: a non-blocking
// TCP connect (from a socket bound to an uplink, or an MPTCP socket the
// kernel spreads over its subflows), the TLS handshake, then TLS reads and
// writes for the CONNECT request and the bytes it carries.
#pragma once

#include "system/timed_connect.h"
#include "tunnel/relay/tls_client.h"

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corridex {

struct RelayAddress {
    std::string host; // as given, for the certificate check
    sockaddr_storage address{};
    socklen_t length = 0;
};

class RelayConnection {
  public:
    enum class Phase { connecting, handshaking, ready, failed };
    using Clock = std::chrono::steady_clock;

    // Starts the connect: bound to interface when one is given; an MPTCP
    // socket when mptcp is set (TCP when the system has no MPTCP, which
    // fallback() then says).
    RelayConnection(const RelayAddress& relay, ssl_ctx_st* context,
                    const std::optional<std::string>& interface, bool mptcp);

    // Ready at once over a connected socket, without TLS: for the fuzz
    // target alone, which drives a session with arbitrary relay bytes (and
    // polls that socket itself: descriptor() is -1).
    static std::unique_ptr<RelayConnection> plainForFuzzing(Descriptor socket);

    // Goes as far as the socket lets it without blocking; ready is the
    // socket's poll events this turn (the connect is done once it is
    // writable or failed).
    void advance(short ready);
    // The poll events to wait for before the next advance, read or write.
    [[nodiscard]] short events() const;

    [[nodiscard]] Phase phase() const { return phase_; }
    [[nodiscard]] int descriptor() const { return connect_.descriptor(); }
    [[nodiscard]] const std::string& error() const { return error_; }
    // Why an MPTCP connection is TCP: the system gives no MPTCP socket, or
    // (known once TLS is done) the relay does not speak it.
    enum class Fallback { none, system, relay };
    [[nodiscard]] Fallback fallback() const { return fallback_; }
    // The handshake failed on the relay's certificate.
    [[nodiscard]] bool certificateRefused() const { return certificateRefused_; }
    // The socket could not be made: the process is out of descriptors.
    [[nodiscard]] bool outOfDescriptors() const { return outOfDescriptors_; }
    [[nodiscard]] Clock::time_point startedAt() const { return startedAt_; }
    [[nodiscard]] Clock::time_point readyAt() const { return readyAt_; }

    // Once ready. The count moved; 0 at the relay's end of stream; nothing
    // when it would block (events() says for what) or failed (phase()).
    std::optional<std::size_t> read(char* into, std::size_t capacity);
    std::optional<std::size_t> write(const char* from, std::size_t count);
    // Sends TLS close_notify: nothing more will be written.
    void finishWriting();
    // Whether TLS holds bytes not yet read (decrypted, or read ahead).
    [[nodiscard]] bool hasPending() const;
    // Unique in the process: a connection's identity where an address or a
    // descriptor's number may be used again.
    [[nodiscard]] std::uint64_t serial() const { return serial_; }

  private:
    explicit RelayConnection(Descriptor socket);
    std::optional<std::size_t> settlePlain(ssize_t moved, bool reading);
    void fail(std::string why);
    void failConnect(const ConnectOutcome& outcome);
    void settle(TlsStep& step);

    TimedConnect connect_; // the socket, from its connect on
    Descriptor plain_;     // plainForFuzzing's socket: no connect, no TLS
    Tls tls_;
    ssl_ctx_st* context_ = nullptr;
    std::string relayHost_;
    std::string interface_; // bound to, in spread mode
    Phase phase_ = Phase::connecting;
    std::string error_;
    bool mptcp_ = false;
    Fallback fallback_ = Fallback::none;
    bool certificateRefused_ = false;
    bool outOfDescriptors_ = false;
    bool wantsRead_ = false;  // the last TLS call waits to read
    bool wantsWrite_ = false; // the last TLS call waits to write
    Clock::time_point startedAt_;
    Clock::time_point readyAt_{};
    std::uint64_t serial_;
};

} // namespace corridex
