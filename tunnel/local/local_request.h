// A local client's side of the tunnel before its bytes flow: which protocol
// it speaks (SOCKS 5 or an HTTP CONNECT, told by its first byte), where it
// asks to go, and what it is told when that succeeds or fails, each in its
// own protocol's terms.
#pragma once

#include "tunnel/events/tunnel_event.h"
#include "tunnel/local/destination.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace corridex {

// Why a request could not be carried, as the client is told.
enum class TunnelFailure {
    malformed,          // the request itself
    notConnect,         // another HTTP method, or another SOCKS command
    loginRefused,       // the relay answered 407
    destinationRefused, // the relay answered 403 (its allow list)
    destinationFailed,  // the relay could not reach the destination
    relayUnreachable,   // no connection to the relay, or no uplink to reach it by
    relayUntrusted,     // the relay's certificate failed verification
    timedOut,           // the request or the relay took longer than the limit
    noDescriptors,      // the tunnel could not open a socket to the relay (EMFILE, ENFILE)
    localLoginRefused,  // the tunnel's own login, asked of local clients, was not given
};

// How the tunnel's own login is checked, when it asks local clients for one:
// SOCKS 5's user and password (RFC 1929), HTTP's Proxy-Authorization value.
struct LocalLoginCheck {
    std::function<bool(std::string_view user, std::string_view password)> socks;
    std::function<bool(std::string_view proxyAuthorization)> http;
};

// The event a failure makes: login refused, relay unreachable …
TunnelEventKind failureEvent(TunnelFailure why);

class LocalRequest {
  public:
    // Asks for the login that check accepts, when given (it outlives this).
    explicit LocalRequest(const LocalLoginCheck* check = nullptr) : login_(check) {}

    enum class Protocol { unknown, socks, socks4, http };
    enum class State { reading, ready, refused };

    // The bytes the client has sent so far, all of them, each time more
    // come. Consumes the request once it is complete.
    void feed(std::string_view received);

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] Protocol protocol() const { return protocol_; }
    [[nodiscard]] const Destination& destination() const { return destination_; }
    // The request's bytes: what follows is the client's first data.
    [[nodiscard]] std::size_t consumed() const { return consumed_; }
    // What to send the client now (SOCKS's method reply, or a refusal), then
    // emptied.
    std::string takeReply();
    // Why a request was refused, when the output should hear of it: what
    // the tunnel does not carry (SOCKS's BIND and UDP ASSOCIATE).
    [[nodiscard]] const std::string& refusalToSay() const { return refusalToSay_; }

    // The answers once the relay has spoken.
    [[nodiscard]] std::string success() const;
    [[nodiscard]] std::string failure(TunnelFailure why, std::string_view detail) const;

  private:
    void refuse(TunnelFailure why, std::string_view detail);

    Protocol protocol_ = Protocol::unknown;
    State state_ = State::reading;
    const LocalLoginCheck* login_;
    bool greeted_ = false;  // SOCKS: the method negotiation is done
    bool loggedIn_ = false; // SOCKS: RFC 1929's exchange is done, when asked
    std::size_t greetingLength_ = 0;
    std::size_t consumed_ = 0;
    Destination destination_;
    std::string reply_;
    std::string refusalToSay_;
};

// The most a request takes: SOCKS's greeting and request are far smaller.
inline constexpr std::size_t maxLocalRequest = 8192;

} // namespace corridex
