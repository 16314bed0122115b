#include "tunnel/relay_check.h"

#include "tunnel/local/http_head.h"

#include <poll.h>

#include <algorithm>
#include <array>

namespace corridex {
namespace {

// The event's words for each state, after its name.
std::string stateDetail(RelayState state, const std::string& why) {
    switch (state) {
    case RelayState::ready:
        return "ready: TLS verified and the login accepted";
    case RelayState::untrusted:
        return "untrusted: " + why;
    case RelayState::loginRefused:
        return "login refused: the relay refuses the login (" + why + ")";
    case RelayState::unreachable:
        return "unreachable: " + why;
    case RelayState::unknown:
        break;
    }
    return "unknown";
}

} // namespace

void RelayCheck::start(std::unique_ptr<RelayConnection> connection, Clock::time_point now) {
    connection_ = std::move(connection);
    startedAt_ = now;
    written_ = 0;
    answer_.clear();
}

void RelayCheck::soon(Clock::time_point now) {
    nextAt_ = std::min(nextAt_, std::max(now, startedAt_ + timing_.soonest));
}

short RelayCheck::events() const {
    if (!connection_) {
        return 0;
    }
    if (connection_->phase() != RelayConnection::Phase::ready) {
        return connection_->events();
    }
    const short tls = connection_->events();
    if (tls != 0) {
        return tls;
    }
    return written_ < request_.size() ? static_cast<short>(POLLOUT) : static_cast<short>(POLLIN);
}

std::optional<TunnelEvent> RelayCheck::serve(short ready, Clock::time_point now) {
    if (!connection_) {
        return std::nullopt;
    }
    RelayConnection& relay = *connection_;
    if (relay.phase() != RelayConnection::Phase::ready && ready != 0) {
        relay.advance(ready);
    }
    while (relay.phase() == RelayConnection::Phase::ready && written_ < request_.size()) {
        const auto sent = relay.write(request_.data() + written_, request_.size() - written_);
        if (!sent) {
            break;
        }
        written_ += *sent;
    }
    std::array<char, 1024> scratch{};
    while (relay.phase() == RelayConnection::Phase::ready && written_ == request_.size() &&
           answer_.size() < maxHttpHead) {
        const auto got = relay.read(scratch.data(), scratch.size());
        if (!got) {
            break;
        }
        if (*got == 0) {
            return end({}, "the relay closed the connection without answering", now);
        }
        answer_.append(scratch.data(), *got);
        const HttpHeadParse head = findHttpHead(answer_);
        if (head.state == HttpHeadParse::State::failed) {
            return end({}, "the relay's answer is not HTTP", now);
        }
        if (head.state == HttpHeadParse::State::done) {
            const auto answer =
                parseRelayAnswer(std::string_view(answer_).substr(0, head.consumed));
            if (!answer) {
                return end({}, "the relay's answer is not HTTP", now);
            }
            return end({.status = answer->status},
                       std::to_string(answer->status) + " " + answer->reason, now);
        }
    }
    if (relay.phase() == RelayConnection::Phase::failed) {
        return end({.certificateRefused = relay.certificateRefused(), .status = std::nullopt},
                   relay.error(), now);
    }
    if (now >= deadline()) {
        return end({}, "no answer within " + std::to_string(timing_.limit.count() / 1000) + " s",
                   now);
    }
    return std::nullopt;
}

std::optional<TunnelEvent> RelayCheck::end(RelayCheckEnd how, const std::string& why,
                                           Clock::time_point now) {
    const RelayState was = state_;
    state_ = relayStateOf(how);
    std::optional<TunnelEvent> event;
    if (state_ != was) {
        // Before the connection goes: why may be its own error's text.
        event = TunnelEvent{TunnelEventKind::relayState, {}, stateDetail(state_, why)};
    }
    connection_.reset();
    answer_.clear();
    nextAt_ = now + (state_ == RelayState::ready ? timing_.ready : timing_.notReady);
    return event;
}

} // namespace corridex
