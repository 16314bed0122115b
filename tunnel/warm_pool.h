// Relay connections opened before a client asks, so that a new client's
// CONNECT need not wait for TCP's and TLS's handshakes: one pool per uplink
// in spread mode, one in MPTCP mode. A pool is kept at the number wanted
// while clients come; one that fails, or cannot finish its handshake in
// time, is given up and its pool tried again only after a pause.
#pragma once

#include "tunnel/relay/relay_connection.h"

#include <poll.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace corridex {

class WarmPool {
  public:
    using Clock = std::chrono::steady_clock;
    // Starts a new relay connection for a pool.
    using Open = std::function<std::unique_ptr<RelayConnection>(std::size_t pool)>;
    // How many connections a pool wants now.
    using Wanted = std::function<std::size_t(std::size_t pool)>;

    WarmPool(std::size_t pools, Open open) : pools_(pools), open_(std::move(open)) {}

    // A ready connection of the pool's, or none.
    std::unique_ptr<RelayConnection> take(std::size_t pool);
    // A new connection for the pool, not warm.
    std::unique_ptr<RelayConnection> open(std::size_t pool) const { return open_(pool); }

    // Gives up the failed and the late (a connection that cannot finish its
    // handshake within handshakeLimit, a relay gone quiet), pausing their
    // pool for pause, then closes or opens connections to the number wanted.
    void replenish(Clock::time_point now, std::chrono::milliseconds handshakeLimit,
                   std::chrono::milliseconds pause, const Wanted& wanted);

    // The poll events each connection waits for: a ready one its end.
    template <typename Watch> void watch(Watch&& watch) const {
        for (const Pool& pool : pools_) {
            for (const auto& connection : pool.connections) {
                const short events = connection->phase() == RelayConnection::Phase::ready
                                         ? static_cast<short>(POLLIN)
                                         : connection->events();
                watch(*connection, events);
            }
        }
    }
    // Its poll events came: a ready connection that speaks is retired (it
    // has nothing to say but TLS's session tickets), any other goes on with
    // its handshake. The connection when it is still in its pool.
    RelayConnection* serve(RelayConnection& connection, short ready);

    // The connection of that serial while it is in a pool.
    [[nodiscard]] RelayConnection* find(std::uint64_t serial) const;

    void clear(std::size_t pool) { pools_[pool].connections.clear(); }
    void clear();
    // Those ready and waiting.
    [[nodiscard]] int ready() const;

  private:
    struct Pool {
        std::vector<std::unique_ptr<RelayConnection>> connections;
        Clock::time_point retryAt{};
    };
    std::vector<Pool> pools_;
    Open open_;
};

} // namespace corridex
