#include "tunnel/tunnel_outbox.h"

#include <utility>

namespace corridex {

void TunnelOutbox::say(TunnelEvent event) {
    const std::lock_guard lock(mutex_);
    if (events_.size() < maxEvents) {
        events_.push_back(std::move(event));
    }
}

void TunnelOutbox::sayFailure(TunnelEventKind kind, std::string interface,
                              const std::string& destination, const std::string& why,
                              Clock::time_point now) {
    // Many clients meeting the same fault at once make one line.
    std::string text = tunnelEventName(kind) + why;
    if (text == lastFailure_ && now - lastFailureAt_ < std::chrono::seconds(5)) {
        return;
    }
    lastFailure_ = std::move(text);
    lastFailureAt_ = now;
    say({kind, std::move(interface), destination.empty() ? why : destination + ": " + why});
}

void TunnelOutbox::sayFallback(const RelayConnection& connection) {
    if (saidFallback_ || connection.fallback() == RelayConnection::Fallback::none) {
        return;
    }
    saidFallback_ = true;
    say({TunnelEventKind::fellBackToTcp,
         {},
         connection.fallback() == RelayConnection::Fallback::system
             ? "this system gives no MPTCP sockets; connections use TCP"
             : "the relay does not speak MPTCP; connections use TCP"});
}

void TunnelOutbox::sayRefused(int maxConnections, Clock::time_point now) {
    if (now - lastRefusal_ > std::chrono::seconds(1)) {
        lastRefusal_ = now;
        say({TunnelEventKind::connectionLimit,
             {},
             "a connection was refused: " + std::to_string(maxConnections) +
                 " are open, the most allowed"});
    }
}

void TunnelOutbox::publish(TunnelStats stats) {
    const std::lock_guard lock(mutex_);
    stats_ = std::move(stats);
}

TunnelStats TunnelOutbox::stats() const {
    const std::lock_guard lock(mutex_);
    return stats_;
}

std::vector<TunnelEvent> TunnelOutbox::takeEvents() {
    const std::lock_guard lock(mutex_);
    return std::exchange(events_, {});
}

} // namespace corridex
