#include "tunnel/relay/relay_connection.h"

#include "tunnel/relay/mptcp_info.h"

#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace corridex {
namespace {

// Only the tunnel's thread makes connections; atomic all the same.
std::atomic<std::uint64_t> serials{1};

} // namespace

RelayConnection::RelayConnection(const RelayAddress& relay, ssl_ctx_st* context,
                                 const std::optional<std::string>& interface, bool mptcp)
    : context_(context), relayHost_(relay.host), interface_(interface.value_or("")), mptcp_(mptcp),
      startedAt_(Clock::now()), serial_(serials++) {
    // No deadline of its own: the tunnel gives up on a connection that is
    // not ready within its handshake limit.
    connect_ = TimedConnect(relay.address, relay.length,
                            {.interface = interface_, .mptcp = mptcp, .carriesData = true},
                            startedAt_, Clock::time_point::max());
    if (connect_.fellBackToTcp()) {
        fallback_ = Fallback::system;
    }
    if (const std::optional<ConnectOutcome> failed = connect_.check(startedAt_, 0)) {
        failConnect(*failed);
    }
}

RelayConnection::RelayConnection(Descriptor socket)
    : plain_(std::move(socket)), phase_(Phase::ready), startedAt_(Clock::now()),
      readyAt_(startedAt_), serial_(serials++) {}

std::unique_ptr<RelayConnection> RelayConnection::plainForFuzzing(Descriptor socket) {
    return std::unique_ptr<RelayConnection>(new RelayConnection(std::move(socket)));
}

std::optional<std::size_t> RelayConnection::settlePlain(ssize_t moved, bool reading) {
    if (moved >= 0) {
        return static_cast<std::size_t>(moved);
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        (reading ? wantsRead_ : wantsWrite_) = true;
    } else {
        fail(std::strerror(errno));
    }
    return std::nullopt;
}

// A socket that could not be made or bound says the system's words alone;
// a connect that failed says where it was going.
void RelayConnection::failConnect(const ConnectOutcome& outcome) {
    if (!outcome.began) {
        outOfDescriptors_ = outcome.outOfDescriptors();
        fail(outcome.outOfDescriptors()
                 ? "no descriptor for a connection to the relay: " + outcome.reason
                 : outcome.reason);
        return;
    }
    fail("cannot reach the relay" + (interface_.empty() ? std::string() : " by " + interface_) +
         ": " + outcome.reason);
}

void RelayConnection::fail(std::string why) {
    phase_ = Phase::failed;
    error_ = std::move(why);
}

short RelayConnection::events() const {
    switch (phase_) {
    case Phase::connecting:
        return POLLOUT;
    case Phase::failed:
        return 0;
    case Phase::handshaking:
    case Phase::ready:
        return static_cast<short>((wantsRead_ ? POLLIN : 0) | (wantsWrite_ ? POLLOUT : 0));
    }
    return 0;
}

void RelayConnection::advance(short ready) {
    if (phase_ == Phase::connecting) {
        const std::optional<ConnectOutcome> outcome = connect_.check(Clock::now(), ready);
        if (!outcome) {
            return;
        }
        if (outcome->error != 0) {
            failConnect(*outcome);
            return;
        }
        auto session = tlsSession(context_, connect_.descriptor(), relayHost_);
        if (auto* reason = std::get_if<Reason>(&session)) {
            fail(reason->message);
            return;
        }
        tls_ = std::move(std::get<Tls>(session));
        phase_ = Phase::handshaking;
    }
    if (phase_ == Phase::handshaking) {
        TlsStep step = tls().handshake(tls_.get());
        if (step.kind == TlsStep::Kind::moved) {
            phase_ = Phase::ready;
            readyAt_ = Clock::now();
            wantsRead_ = wantsWrite_ = false;
            if (mptcp_ && fallback_ == Fallback::none && !mptcpSubflows(connect_.descriptor())) {
                fallback_ = Fallback::relay;
            }
            return;
        }
        wantsRead_ = wantsWrite_ = false;
        settle(step);
    }
}

// A TLS call that moved nothing: what it waits for noted, or its failure.
void RelayConnection::settle(TlsStep& step) {
    if (step.kind == TlsStep::Kind::wantsRead) {
        wantsRead_ = true;
    } else if (step.kind == TlsStep::Kind::wantsWrite) {
        wantsWrite_ = true;
    } else if (step.kind == TlsStep::Kind::failed) {
        certificateRefused_ = certificateRefused_ || step.certificateRefused;
        fail(std::move(step.error));
    }
}

std::optional<std::size_t> RelayConnection::read(char* into, std::size_t capacity) {
    if (phase_ != Phase::ready) {
        return std::nullopt;
    }
    wantsRead_ = false;
    if (!tls_) {
        return settlePlain(::recv(plain_.get(), into, capacity, 0), true);
    }
    TlsStep step = tls().read(tls_.get(), into, capacity);
    if (step.kind == TlsStep::Kind::moved) {
        return step.moved;
    }
    if (step.kind == TlsStep::Kind::ended) {
        return 0;
    }
    settle(step);
    return std::nullopt;
}

std::optional<std::size_t> RelayConnection::write(const char* from, std::size_t count) {
    if (phase_ != Phase::ready) {
        return std::nullopt;
    }
    wantsWrite_ = false;
    if (!tls_) {
        // Its one user ignores SIGPIPE, as the tunnel does.
        return settlePlain(::send(plain_.get(), from, count, 0), false);
    }
    TlsStep step = tls().write(tls_.get(), from, count);
    if (step.kind == TlsStep::Kind::moved) {
        return step.moved;
    }
    settle(step);
    return std::nullopt;
}

void RelayConnection::finishWriting() {
    if (!tls_ && phase_ == Phase::ready) {
        ::shutdown(plain_.get(), SHUT_WR);
    } else if (tls_ && phase_ == Phase::ready) {
        tls().finishWriting(tls_.get());
    }
}

bool RelayConnection::hasPending() const {
    // The socket will not wake the loop for them.
    return tls_ && tls().hasPending(tls_.get());
}

} // namespace corridex
