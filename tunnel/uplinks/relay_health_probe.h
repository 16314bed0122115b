// The relay's health by one uplink: a TCP connect from a socket bound to the
// uplink, timed. Only the relay's accepting it is an answer (relayAnswerOf).
// Driven by the tunnel's loop, without blocking.
#pragma once

#include "system/timed_connect.h"
#include "tunnel/relay/relay_connection.h"

#include <chrono>
#include <optional>
#include <string>
#include <utility>

namespace corridex {

// What one attempt says of the uplink: its round trip when the relay took
// the connection. Unlike a path probe's, a refused connect (a reset) is no
// answer: the relay's port is closed, or something on the way refuses it,
// and either way the uplink carries nothing to the relay.
std::optional<double> relayAnswerOf(const ConnectOutcome& outcome);

class RelayHealthProbe {
  public:
    using Clock = std::chrono::steady_clock;
    struct Outcome {
        std::optional<double> roundTripMs; // nothing: no answer
    };

    RelayHealthProbe(std::string interface, std::chrono::milliseconds timeout)
        : interface_(std::move(interface)), timeout_(timeout) {}

    // Starts one attempt (a running one is given up as lost).
    void start(const RelayAddress& relay, Clock::time_point now);
    // The attempt's descriptor while it connects, else -1 (wait for POLLOUT).
    [[nodiscard]] int descriptor() const {
        return connect_.connecting() ? connect_.descriptor() : -1;
    }
    [[nodiscard]] Clock::time_point deadline() const { return connect_.deadline(); }
    // The attempt's end, once it has come: ready is the descriptor's poll
    // events this turn (writable or failed: answered or refused), else past
    // its deadline.
    std::optional<Outcome> check(Clock::time_point now, short ready);

    [[nodiscard]] const std::string& interface() const { return interface_; }
    // An attempt is under way, or has ended and not yet been checked.
    [[nodiscard]] bool pending() const { return connect_.pending(); }

  private:
    std::string interface_;
    std::chrono::milliseconds timeout_;
    TimedConnect connect_;
};

} // namespace corridex
