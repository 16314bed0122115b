// The relay's state kept current with no client: one check at the start,
// then one every recheck interval (sooner while it is not ready, and soon
// after a sign of change: a warm connection or a client's that failed on the
// relay, an uplink out or back). Each check is one relay connection, as a
// client's would leave, carrying relayCheckRequest; its end is weighed by
// relayStateOf. Driven by the tunnel's loop, without blocking.
#pragma once

#include "tunnel/events/tunnel_event.h"
#include "tunnel/relay/relay_connection.h"
#include "tunnel/relay/relay_state.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace corridex {

class RelayCheck {
  public:
    using Clock = std::chrono::steady_clock;
    struct Timing {
        std::chrono::milliseconds limit{4'000};    // a check without an answer by then: none
        std::chrono::milliseconds notReady{5'000}; // between checks while not ready
        std::chrono::milliseconds ready{60'000};   // between checks while ready
        std::chrono::milliseconds soonest{1'000};  // a sign of change waits at least this
    };

    RelayCheck(std::string request, Timing timing)
        : request_(std::move(request)), timing_(timing) {}

    [[nodiscard]] bool due(Clock::time_point now) const { return !connection_ && now >= nextAt_; }
    [[nodiscard]] Clock::time_point nextAt() const { return nextAt_; }
    // Starts a check over a new relay connection.
    void start(std::unique_ptr<RelayConnection> connection, Clock::time_point now);
    // A sign the state may have changed: the next check comes soon.
    void soon(Clock::time_point now);

    // The check's connection while one is under way, and what it waits for.
    [[nodiscard]] const RelayConnection* connection() const { return connection_.get(); }
    [[nodiscard]] short events() const;
    [[nodiscard]] Clock::time_point deadline() const { return startedAt_ + timing_.limit; }
    // Goes on with the check (ready: its poll events this turn, 0 past its
    // deadline); the event when it ended in a new state.
    std::optional<TunnelEvent> serve(short ready, Clock::time_point now);

    [[nodiscard]] RelayState state() const { return state_; }
    // Gives up a check under way: the tunnel stops.
    void clear() { connection_.reset(); }

  private:
    std::optional<TunnelEvent> end(RelayCheckEnd how, const std::string& why,
                                   Clock::time_point now);

    std::string request_;
    Timing timing_;
    std::unique_ptr<RelayConnection> connection_;
    Clock::time_point startedAt_{};
    Clock::time_point nextAt_{};
    std::size_t written_ = 0;
    std::string answer_;
    RelayState state_ = RelayState::unknown;
};

} // namespace corridex
