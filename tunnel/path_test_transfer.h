// One connection of the test through the relay: the relay connection (bound
// to an uplink, or MPTCP), the CONNECT to the test target, then an HTTP GET
// whose body is counted, or a PUT whose body is sent and counted, until the
// test stops it. Driven by the test's own poll loop; never blocks.
#pragma once

#include "tunnel/relay/relay_connection.h"
#include "tunnel/test_target.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace corridex {

class RelayTransfer {
  public:
    using Clock = std::chrono::steady_clock;
    // handshake: the relay's TLS alone (to see whether MPTCP survived it).
    enum class Kind { download, upload, handshake };

    // authorization: the Proxy-Authorization header line (with its CRLF).
    RelayTransfer(const RelayAddress& relay, ssl_ctx_st* context,
                  const std::optional<std::string>& interface, bool mptcp, const TestTarget& target,
                  const std::string& authorization, Kind kind);
    RelayTransfer(const RelayTransfer&) = delete;
    RelayTransfer& operator=(const RelayTransfer&) = delete;
    ~RelayTransfer();

    // As far as the socket lets it go now; ready: its poll events.
    void advance(short ready, Clock::time_point now);
    [[nodiscard]] short events() const;
    [[nodiscard]] int descriptor() const { return relay_.descriptor(); }
    // TLS holds records already read off the socket: it has work without
    // the socket saying so.
    [[nodiscard]] bool hasPending() const { return relay_.hasPending(); }

    // Failed, or (a handshake) done: nothing more to advance.
    [[nodiscard]] bool finished() const { return !error_.empty() || done_; }
    [[nodiscard]] const std::string& error() const { return error_; }
    // The body's bytes moved so far, and when the first of them moved.
    [[nodiscard]] std::uint64_t bytes() const { return bytes_; }
    [[nodiscard]] std::optional<Clock::time_point> firstByteAt() const { return firstByteAt_; }
    // The relay connection, for its socket's MPTCP state.
    [[nodiscard]] const RelayConnection& relay() const { return relay_; }

  private:
    enum class Step { connecting, connectAnswer, request, body };
    void fail(std::string why);
    bool sendPending();
    bool readHead(bool connectAnswer);
    void readBody(Clock::time_point now);
    void writeBody(Clock::time_point now);

    RelayConnection relay_;
    Kind kind_;
    Step step_ = Step::connecting;
    std::string out_;     // what is still to be written of the CONNECT or the request
    std::string head_;    // an answer's head, read up to its blank line
    std::string request_; // the GET or PUT, sent once CONNECT is answered
    std::string error_;
    bool done_ = false;
    std::uint64_t bytes_ = 0;
    std::optional<Clock::time_point> firstByteAt_;
};

} // namespace corridex
