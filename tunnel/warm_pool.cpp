#include "tunnel/warm_pool.h"

#include <algorithm>

namespace corridex {

std::unique_ptr<RelayConnection> WarmPool::take(std::size_t pool) {
    auto& connections = pools_[pool].connections;
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if ((*it)->phase() != RelayConnection::Phase::ready) {
            continue;
        }
        std::unique_ptr<RelayConnection> taken = std::move(*it);
        connections.erase(it);
        return taken;
    }
    return nullptr;
}

void WarmPool::replenish(Clock::time_point now, std::chrono::milliseconds handshakeLimit,
                         std::chrono::milliseconds pause, const Wanted& wanted) {
    for (std::size_t i = 0; i < pools_.size(); ++i) {
        Pool& pool = pools_[i];
        auto& connections = pool.connections;
        const bool failed = std::any_of(connections.begin(), connections.end(), [](const auto& c) {
            return c->phase() == RelayConnection::Phase::failed;
        });
        if (failed) {
            // Tried again after a pause, not in a loop.
            pool.retryAt = now + pause;
        }
        const auto late = [&](const auto& c) {
            return c->phase() != RelayConnection::Phase::ready &&
                   now - c->startedAt() > handshakeLimit;
        };
        if (std::any_of(connections.begin(), connections.end(), late)) {
            pool.retryAt = now + pause;
        }
        std::erase_if(connections, [&](const auto& c) {
            return c->phase() == RelayConnection::Phase::failed || late(c);
        });
        const std::size_t want = wanted(i);
        if (connections.size() > want) {
            connections.resize(want); // idle for long: closed
        }
        while (connections.size() < want && now >= pool.retryAt) {
            connections.push_back(open_(i));
        }
    }
}

RelayConnection* WarmPool::serve(RelayConnection& connection, short ready) {
    if (connection.phase() != RelayConnection::Phase::ready) {
        connection.advance(ready);
        return &connection;
    }
    char byte = 0;
    const auto got = connection.read(&byte, 1);
    if (!got && connection.phase() != RelayConnection::Phase::failed) {
        return &connection;
    }
    for (Pool& pool : pools_) {
        std::erase_if(pool.connections, [&](const auto& c) { return c.get() == &connection; });
    }
    return nullptr;
}

RelayConnection* WarmPool::find(std::uint64_t serial) const {
    for (const Pool& pool : pools_) {
        for (const auto& connection : pool.connections) {
            if (connection->serial() == serial) {
                return connection.get();
            }
        }
    }
    return nullptr;
}

void WarmPool::clear() {
    for (Pool& pool : pools_) {
        pool.connections.clear();
    }
}

int WarmPool::ready() const {
    int count = 0;
    for (const Pool& pool : pools_) {
        count += static_cast<int>(
            std::count_if(pool.connections.begin(), pool.connections.end(), [](const auto& c) {
                return c->phase() == RelayConnection::Phase::ready;
            }));
    }
    return count;
}

} // namespace corridex
