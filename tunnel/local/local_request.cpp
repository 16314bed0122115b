#include "tunnel/local/local_request.h"

#include "tunnel/local/http_head.h"
#include "tunnel/local/socks_request.h"

#include <span>
#include <utility>

namespace corridex {
namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

constexpr std::uint8_t bind = 0x02;
constexpr std::uint8_t udpAssociate = 0x03;

std::string textOf(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

SocksReply socksCode(TunnelFailure why) {
    switch (why) {
    case TunnelFailure::malformed:
    case TunnelFailure::relayUntrusted:
    case TunnelFailure::relayUnreachable:
    case TunnelFailure::noDescriptors:
        return SocksReply::generalFailure;
    case TunnelFailure::notConnect:
        return SocksReply::commandNotSupported;
    case TunnelFailure::loginRefused:
    case TunnelFailure::destinationRefused:
    case TunnelFailure::localLoginRefused:
        return SocksReply::notAllowed;
    case TunnelFailure::destinationFailed:
        return SocksReply::hostUnreachable;
    case TunnelFailure::timedOut:
        return SocksReply::ttlExpired;
    }
    return SocksReply::generalFailure;
}

std::string httpFailure(TunnelFailure why, std::string_view detail) {
    switch (why) {
    case TunnelFailure::malformed:
        return connectResponse(400, "Bad Request", detail);
    case TunnelFailure::notConnect:
        return connectResponse(405, "Method Not Allowed", detail);
    case TunnelFailure::destinationRefused:
        return connectResponse(403, "Forbidden", detail);
    case TunnelFailure::timedOut:
        return connectResponse(504, "Gateway Timeout", detail);
    case TunnelFailure::noDescriptors:
        return connectResponse(503, "Service Unavailable", detail);
    case TunnelFailure::localLoginRefused:
        return connectResponse(407, "Proxy Authentication Required", detail);
    case TunnelFailure::loginRefused:
    case TunnelFailure::destinationFailed:
    case TunnelFailure::relayUnreachable:
    case TunnelFailure::relayUntrusted:
        return connectResponse(502, "Bad Gateway", detail);
    }
    return connectResponse(502, "Bad Gateway", detail);
}

} // namespace

TunnelEventKind failureEvent(TunnelFailure why) {
    switch (why) {
    case TunnelFailure::malformed:
    case TunnelFailure::notConnect:
    case TunnelFailure::localLoginRefused:
        return TunnelEventKind::badRequest;
    case TunnelFailure::loginRefused:
        return TunnelEventKind::loginRefused;
    case TunnelFailure::destinationRefused:
        return TunnelEventKind::destinationRefused;
    case TunnelFailure::destinationFailed:
        return TunnelEventKind::destinationFailed;
    case TunnelFailure::relayUnreachable:
        return TunnelEventKind::relayUnreachable;
    case TunnelFailure::relayUntrusted:
        return TunnelEventKind::relayUntrusted;
    case TunnelFailure::timedOut:
        return TunnelEventKind::timedOut;
    case TunnelFailure::noDescriptors:
        return TunnelEventKind::descriptorLimit;
    }
    return TunnelEventKind::relayUnreachable;
}

void LocalRequest::refuse(TunnelFailure why, std::string_view detail) {
    state_ = State::refused;
    reply_ += failure(why, detail);
}

void LocalRequest::feed(std::string_view received) {
    if (state_ != State::reading || received.empty()) {
        return;
    }
    if (protocol_ == Protocol::unknown) {
        protocol_ = received[0] == 0x05   ? Protocol::socks
                    : received[0] == 0x04 ? Protocol::socks4
                                          : Protocol::http;
    }
    if (protocol_ == Protocol::socks4) {
        refuse(TunnelFailure::malformed, {});
        return;
    }
    if (protocol_ == Protocol::http) {
        const HttpHeadParse head = findHttpHead(received);
        if (head.state == HttpHeadParse::State::failed) {
            refuse(TunnelFailure::malformed, "the request is malformed or too long");
        } else if (head.state == HttpHeadParse::State::done) {
            const ConnectRequest request = parseConnectRequest(received.substr(0, head.consumed));
            if (request.fault == ConnectRequest::Fault::notConnect) {
                refuse(TunnelFailure::notConnect, "this proxy serves CONNECT alone");
            } else if (request.fault == ConnectRequest::Fault::malformed) {
                refuse(TunnelFailure::malformed, "the request is malformed");
            } else if (login_ != nullptr &&
                       !login_->http(
                           headerValue(received.substr(0, head.consumed), "proxy-authorization")
                               .value_or(""))) {
                refuse(TunnelFailure::localLoginRefused, "this proxy asks for its login");
            } else {
                destination_ = request.destination;
                consumed_ = head.consumed;
                state_ = State::ready;
            }
        }
        return;
    }
    if (!greeted_) {
        const SocksParse greeting = parseSocksGreeting(bytesOf(received));
        if (greeting.state == SocksParse::State::needMore) {
            return;
        }
        const bool served =
            login_ != nullptr ? greeting.usernamePassword : greeting.noAuthentication;
        if (greeting.state == SocksParse::State::failed || !served) {
            state_ = State::refused;
            reply_ += textOf(socksMethodReply(false));
            return;
        }
        greeted_ = true;
        greetingLength_ = greeting.consumed;
        reply_ += textOf(socksMethodReply(true, login_ != nullptr));
    }
    if (login_ != nullptr && !loggedIn_) {
        const SocksLogin login = parseSocksLogin(bytesOf(received.substr(greetingLength_)));
        if (login.state == SocksParse::State::needMore) {
            return;
        }
        loggedIn_ = true;
        const bool accepted =
            login.state == SocksParse::State::done && login_->socks(login.user, login.password);
        reply_ += textOf(socksLoginReply(accepted));
        if (!accepted) {
            state_ = State::refused;
            return;
        }
        greetingLength_ += login.consumed;
    }
    const SocksParse request = parseSocksRequest(bytesOf(received.substr(greetingLength_)));
    if (request.state == SocksParse::State::failed) {
        state_ = State::refused;
        reply_ += textOf(socksReply(request.failure));
        if (request.command == udpAssociate || request.command == bind) {
            refusalToSay_ =
                request.command == bind
                    ? "SOCKS BIND refused: the tunnel carries TCP alone, the connections it "
                      "opens (CONNECT)"
                    : "SOCKS UDP ASSOCIATE refused: the tunnel carries TCP alone (CONNECT), no "
                      "UDP";
        }
    } else if (request.state == SocksParse::State::done) {
        destination_ = request.destination;
        consumed_ = greetingLength_ + request.consumed;
        state_ = State::ready;
    } else if (received.size() >= maxLocalRequest) {
        refuse(TunnelFailure::malformed, {});
    }
}

std::string LocalRequest::takeReply() {
    return std::exchange(reply_, {});
}

std::string LocalRequest::success() const {
    return protocol_ == Protocol::socks ? textOf(socksReply(SocksReply::succeeded))
                                        : connectResponse(200, "Connection established");
}

std::string LocalRequest::failure(TunnelFailure why, std::string_view detail) const {
    switch (protocol_) {
    case Protocol::socks:
        // Before the method negotiation is done, its own form: 05 FF; during
        // the login's, RFC 1929's 01 01.
        if (!greeted_) {
            return textOf(socksMethodReply(false));
        }
        if (login_ != nullptr && !loggedIn_) {
            return textOf(socksLoginReply(false));
        }
        return textOf(socksReply(socksCode(why)));
    case Protocol::socks4:
        return textOf(socks4Refusal());
    case Protocol::unknown:
    case Protocol::http:
        break;
    }
    return httpFailure(why, detail);
}

} // namespace corridex
