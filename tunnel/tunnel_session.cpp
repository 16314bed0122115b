#include "tunnel/tunnel_session.h"

#include "tunnel/local/http_head.h"
#include "tunnel/relay/relay_login.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace corridex {
namespace {

// Each direction holds at most this much not yet written: enough for a
// fast link's window between two turns of the loop.
constexpr std::size_t queueLimit = std::size_t{256} * 1024;
constexpr std::size_t chunk = std::size_t{64} * 1024;

#if defined(MSG_NOSIGNAL)
constexpr int sendFlags = MSG_NOSIGNAL;
#else
constexpr int sendFlags = 0; // the Mac's sockets carry SO_NOSIGPIPE
#endif

thread_local std::array<char, chunk> scratch;

// "10 s", or "1500 ms" for a limit that is no whole number of seconds.
std::string durationText(std::chrono::milliseconds limit) {
    return limit.count() % 1000 == 0 ? std::to_string(limit.count() / 1000) + " s"
                                     : std::to_string(limit.count()) + " ms";
}

} // namespace

std::string relayConnectRequest(const Destination& destination,
                                const std::string& proxyAuthorizationHeader) {
    const std::string authority = authorityOf(destination);
    return "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" +
           proxyAuthorizationHeader + "\r\n";
}

TunnelSession::TunnelSession(Descriptor client, Clock::time_point now,
                             std::chrono::milliseconds limit, std::chrono::milliseconds quiet,
                             const LocalLoginCheck* login)
    : client_(std::move(client)), request_(login), limit_(limit), quiet_(quiet),
      deadline_(now + limit) {}

bool TunnelSession::timed() const {
    switch (phase_) {
    case Phase::request:
    case Phase::connecting:
    case Phase::answering:
        return true;
    case Phase::relaying:
        return quietStarted_;
    default:
        return false;
    }
}

void TunnelSession::useRelay(std::unique_ptr<RelayConnection> relay, bool warm,
                             const std::string& connectRequest) {
    relay_ = std::move(relay);
    warm_ = warm;
    wantsRetry_ = false;
    relayReadable_ = true; // a new socket: its first read finds out
    answerHead_.clear();
    connectOut_.clear();
    connectOut_.append(connectRequest);
    phase_ = Phase::connecting;
}

void TunnelSession::refuse(TunnelFailure why, const std::string& detail) {
    failure_ = {why, detail};
    toClient_.clear();
    toClient_.append(request_.failure(why, detail));
    relay_.reset();
    phase_ = Phase::closing;
}

short TunnelSession::clientEvents() const {
    switch (phase_) {
    case Phase::request:
        return POLLIN;
    case Phase::connecting:
    case Phase::answering:
    case Phase::relaying: {
        short events = 0;
        if (!clientEnded_ && toRelay_.size() < queueLimit) {
            events |= POLLIN;
        }
        if (!toClient_.empty()) {
            events |= POLLOUT;
        }
        return events;
    }
    case Phase::closing:
        return POLLOUT;
    case Phase::done:
        return 0;
    }
    return 0;
}

short TunnelSession::relayEvents() const {
    if (!relay_) {
        return 0;
    }
    switch (phase_) {
    case Phase::connecting:
        return relay_->events();
    case Phase::answering:
        return static_cast<short>(relay_->events() | (connectOut_.empty() ? POLLIN : POLLOUT));
    case Phase::relaying:
        return static_cast<short>(relay_->events() |
                                  (!relayEnded_ && toClient_.size() < queueLimit ? POLLIN : 0));
    default:
        return 0;
    }
}

void TunnelSession::noteReady(short clientReady, short relayReady) {
    constexpr short readable = POLLIN | POLLHUP | POLLERR;
    clientReadable_ = clientReadable_ || (clientReady & readable) != 0;
    relayReadable_ = relayReadable_ || (relayReady & readable) != 0;
}

// A partial record waits for the socket (relayReadable_ is then false), so
// that a session is never stepped in a loop over bytes TLS cannot use yet.
bool TunnelSession::hasBufferedInput() const {
    return relay_ && phase_ == Phase::relaying && !relayEnded_ && toClient_.size() < queueLimit &&
           relayReadable_ && relay_->hasPending();
}

bool TunnelSession::readClient(ByteQueue& into, std::size_t limit) {
    if (!clientReadable_) {
        return false;
    }
    // No more than the room left: a queue never passes its bound.
    const std::size_t asked = std::min(chunk, limit - into.size());
    const ssize_t got = ::recv(client_.get(), into.room(asked), asked, 0);
    if (got > 0) {
        into.commit(static_cast<std::size_t>(got));
        // Less than asked: the socket is drained; the wait says when more comes.
        clientReadable_ = static_cast<std::size_t>(got) == asked;
        return true;
    }
    if (got == 0) {
        clientEnded_ = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        clientReadable_ = false;
    } else if (errno != EINTR) {
        clientEnded_ = clientGone_ = true;
    }
    into.releaseIfEmpty();
    return false;
}

// A close with no linger sends a reset: the client learns that the stream
// broke rather than ended.
void TunnelSession::resetClient() {
    const linger now{1, 0};
    ::setsockopt(client_.get(), SOL_SOCKET, SO_LINGER, &now, sizeof now);
    toClient_.clear();
    phase_ = Phase::done;
}

void TunnelSession::readRequest() {
    ByteQueue more;
    const std::size_t room = maxLocalRequest - std::min(received_.size(), maxLocalRequest);
    while (!clientEnded_ && more.size() < room && readClient(more, room)) {
    }
    received_.append(more.view());
    // A request and the client's end can come in one read: the request is
    // served all the same.
    request_.feed(received_.substr(0, maxLocalRequest));
    toClient_.append(request_.takeReply());
    if (request_.state() == LocalRequest::State::refused) {
        if (!request_.refusalToSay().empty()) {
            failure_ = {TunnelFailure::notConnect, request_.refusalToSay()};
        }
        phase_ = Phase::closing;
    } else if (request_.state() == LocalRequest::State::ready) {
        toRelay_.append(std::string_view(received_).substr(request_.consumed()));
        std::string().swap(received_); // read once: its storage is given back
    } else if (clientGone_ || (clientEnded_ && received_.empty())) {
        phase_ = Phase::done; // gone before asking for anything
    } else if (clientEnded_) {
        toClient_.append(
            request_.failure(TunnelFailure::malformed, "the request ended before it was whole"));
        phase_ = Phase::closing;
    }
}

TunnelSession::Need TunnelSession::step(Clock::time_point now, short relayReady, std::uint64_t& up,
                                        std::uint64_t& down) {
    if (phase_ == Phase::request) {
        readRequest();
        flushToClient();
        if (phase_ == Phase::request && request_.state() == LocalRequest::State::ready) {
            return Need::relay;
        }
    }
    if (phase_ == Phase::connecting || phase_ == Phase::answering) {
        if (!clientEnded_ && toRelay_.size() < queueLimit) {
            readClient(toRelay_, queueLimit);
        }
        // A client that only ended its side still waits for the answer.
        if (clientGone_) {
            phase_ = Phase::done;
            return Need::nothing;
        }
    }
    if (phase_ == Phase::connecting) {
        relay_->advance(relayReady);
        if (relay_->phase() == RelayConnection::Phase::failed) {
            if (warm_) {
                wantsRetry_ = true;
                return Need::relay;
            }
            refuse(relay_->outOfDescriptors()     ? TunnelFailure::noDescriptors
                   : relay_->certificateRefused() ? TunnelFailure::relayUntrusted
                                                  : TunnelFailure::relayUnreachable,
                   relay_->error());
        } else if (relay_->phase() == RelayConnection::Phase::ready) {
            phase_ = Phase::answering;
        }
    }
    if (phase_ == Phase::answering) {
        answer();
        if (wantsRetry_) {
            return Need::relay;
        }
    }
    if (phase_ == Phase::relaying) {
        pump(now, up, down);
    }
    if (phase_ == Phase::closing) {
        flushToClient();
        if (toClient_.empty()) {
            dropClientInput();
            phase_ = Phase::done;
        }
    }
    if ((phase_ == Phase::request || phase_ == Phase::connecting || phase_ == Phase::answering) &&
        now >= deadline_) {
        const std::string limit = durationText(limit_);
        refuse(TunnelFailure::timedOut, phase_ == Phase::request
                                            ? "the request took longer than " + limit
                                            : "the relay took longer than " + limit + " to answer");
        flushToClient();
    }
    return Need::nothing;
}

void TunnelSession::answer() {
    while (!connectOut_.empty()) {
        const auto sent = relay_->write(connectOut_.view().data(), connectOut_.size());
        if (!sent) {
            break;
        }
        connectOut_.consume(*sent);
    }
    if (connectOut_.empty()) {
        // The request held the relay's login.
        connectOut_.clear(wipeSecretBytes);
    }
    if (relay_->phase() == RelayConnection::Phase::failed) {
        if (warm_ && answerHead_.empty()) {
            wantsRetry_ = true;
            return;
        }
        refuse(TunnelFailure::relayUnreachable, relay_->error());
        return;
    }
    if (!connectOut_.empty()) {
        return;
    }
    while (answerHead_.size() < maxHttpHead) {
        const auto got = relay_->read(scratch.data(), std::min(scratch.size(), maxHttpHead));
        if (!got) {
            break;
        }
        if (*got == 0) {
            if (warm_ && answerHead_.empty()) {
                // A warm connection the relay had closed meanwhile.
                wantsRetry_ = true;
                return;
            }
            refuse(TunnelFailure::relayUnreachable,
                   "the relay closed the connection before answering");
            return;
        }
        answerHead_.append(scratch.data(), *got);
        if (findHttpHead(answerHead_).state != HttpHeadParse::State::needMore) {
            break;
        }
    }
    if (relay_->phase() == RelayConnection::Phase::failed) {
        if (warm_ && answerHead_.empty()) {
            wantsRetry_ = true; // closed meanwhile, without close_notify
            return;
        }
        refuse(TunnelFailure::relayUnreachable, relay_->error());
        return;
    }
    const HttpHeadParse head = findHttpHead(answerHead_);
    if (head.state == HttpHeadParse::State::needMore) {
        return;
    }
    const auto answer =
        head.state == HttpHeadParse::State::done
            ? parseRelayAnswer(std::string_view(answerHead_).substr(0, head.consumed))
            : std::nullopt;
    if (!answer) {
        refuse(TunnelFailure::relayUnreachable, "the relay's answer is not HTTP");
        return;
    }
    const std::string said = std::to_string(answer->status) + " " + answer->reason;
    if (answer->status == 407) {
        refuse(TunnelFailure::loginRefused, "the relay refused the login (" + said + ")");
        return;
    }
    if (answer->status == 403) {
        refuse(TunnelFailure::destinationRefused,
               "the relay refused the destination (" + said + ")");
        return;
    }
    if (answer->status / 100 != 2) {
        refuse(TunnelFailure::destinationFailed, "the relay answered " + said);
        return;
    }
    toClient_.append(request_.success());
    // What came after the head is the destination's first bytes.
    toClient_.append(std::string_view(answerHead_).substr(head.consumed));
    std::string().swap(answerHead_); // read once, as the first read's room: given back
    phase_ = Phase::relaying;
}

// What the client sent past a refused request is read and dropped before
// the close: a close over unread bytes resets the connection, which can cut
// the refusal short of the client.
void TunnelSession::dropClientInput() {
    for (std::size_t dropped = 0; dropped < queueLimit;) {
        const ssize_t got = ::recv(client_.get(), scratch.data(), scratch.size(), 0);
        if (got <= 0) {
            return;
        }
        dropped += static_cast<std::size_t>(got);
    }
}

void TunnelSession::flushToClient() {
    while (!toClient_.empty()) {
        const ssize_t sent =
            ::send(client_.get(), toClient_.view().data(), toClient_.size(), sendFlags);
        if (sent > 0) {
            toClient_.consume(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return;
        }
        // The client is gone: nothing more can reach it.
        toClient_.clear();
        phase_ = Phase::done;
        return;
    }
}

void TunnelSession::pump(Clock::time_point now, std::uint64_t& up, std::uint64_t& down) {
    for (int turn = 0; turn < 8 && phase_ == Phase::relaying; ++turn) {
        bool moved = false;
        if (!clientEnded_ && toRelay_.size() < queueLimit) {
            moved = readClient(toRelay_, queueLimit) || moved;
        }
        // A relay that has ended takes nothing more: a write would fail and
        // turn its clean end into a reset.
        while (!relayEnded_ && !toRelay_.empty()) {
            const auto sent = relay_->write(toRelay_.view().data(), toRelay_.size());
            if (!sent) {
                break;
            }
            toRelay_.consume(*sent);
            up += *sent;
            moved = true;
        }
        if (clientGone_) {
            phase_ = Phase::done;
            return;
        }
        // Records are read while TLS has them and there is room, then
        // written to the client in one send.
        while (!relayEnded_ && relayReadable_ && toClient_.size() < queueLimit) {
            // Decrypted straight into the queue's back.
            const std::size_t asked = std::min(chunk, queueLimit - toClient_.size());
            const auto got = relay_->read(toClient_.room(asked), asked);
            if (got && *got > 0) {
                toClient_.commit(*got);
                down += *got;
                moved = true;
            } else if (got) {
                relayEnded_ = true;
            } else {
                // A read that waits for the socket: the wait says when.
                relayReadable_ = (relay_->events() & POLLIN) == 0;
                toClient_.releaseIfEmpty();
                break;
            }
        }
        if (!relayEnded_ && relay_->phase() == RelayConnection::Phase::failed) {
            // The relay broke off: what came before the break is the
            // client's (as far as its socket takes it now), then no clean end.
            flushToClient();
            resetClient();
            return;
        }
        const std::size_t waiting = toClient_.size();
        flushToClient();
        moved = moved || toClient_.size() != waiting;
        if (phase_ != Phase::relaying) {
            return;
        }
        if (relayEnded_ && toClient_.empty()) {
            dropClientInput(); // a close over unread bytes would reset
            phase_ = Phase::done;
            return;
        }
        if (clientEnded_ && toRelay_.empty()) {
            // The relay ends a tunnel at the first sign of its client's end
            // (TLS close_notify or TCP's), so the client's end is not passed
            // on while the relay still sends: the answer is read until the
            // relay ends it, or stays silent for the quiet limit.
            if (moved || !quietStarted_) {
                deadline_ = now + quiet_;
                quietStarted_ = true;
            } else if (now >= deadline_ && toClient_.empty()) {
                relay_->finishWriting();
                phase_ = Phase::done;
                return;
            }
        }
        if (!moved) {
            return;
        }
    }
}

} // namespace corridex
