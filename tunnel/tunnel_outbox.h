// What the loop's thread tells the others, under one lock: the figures as
// of its last publication and the events since the last take (at most a
// thousand are kept: a reader that never takes them costs no more). And
// the rules that keep the events few: a fault many clients meet at once is
// one event, the fallback to TCP is said once, the connection limit at most
// once a second.
#pragma once

#include "tunnel/relay/relay_connection.h"
#include "tunnel/tunnel_stats.h"

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace corridex {

class TunnelOutbox {
  public:
    using Clock = std::chrono::steady_clock;

    void say(TunnelEvent event);
    // A client's connection to destination failed (why, by interface when
    // spread): said unless the same fault was said in the last 5 s, to
    // whichever destination.
    void sayFailure(TunnelEventKind kind, std::string interface, const std::string& destination,
                    const std::string& why, Clock::time_point now);
    // A relay connection is TCP where MPTCP was asked for: said once.
    void sayFallback(const RelayConnection& connection);
    // A client was turned away at the limit.
    void sayRefused(int maxConnections, Clock::time_point now);

    void publish(TunnelStats stats);
    [[nodiscard]] TunnelStats stats() const;
    std::vector<TunnelEvent> takeEvents();

  private:
    static constexpr std::size_t maxEvents = 1000;

    // The loop's thread alone.
    std::string lastFailure_;
    Clock::time_point lastFailureAt_{};
    Clock::time_point lastRefusal_{};
    bool saidFallback_ = false;

    mutable std::mutex mutex_; // guards what follows
    TunnelStats stats_;
    std::vector<TunnelEvent> events_;
};

} // namespace corridex
