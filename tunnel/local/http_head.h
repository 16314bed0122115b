// The head of an HTTP/1.1 message (RFC 9112): the start line and the header
// lines up to the empty line, read from a bounded buffer. The tunnel reads
// two: a local client's CONNECT request and the relay's answer to its own.
#pragma once

#include "tunnel/local/destination.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace corridex {

// The most a head may take; past it the message is refused.
inline constexpr std::size_t maxHttpHead = 8192;

struct HttpHeadParse {
    enum class State { needMore, done, failed } state = State::needMore;
    std::size_t consumed = 0; // the head's bytes with its empty line, when done
};

// Where the head ends, if it has: done with its length, failed when it is
// longer than maxHttpHead or holds a NUL or a bare CR. Lines end with CRLF
// or a bare LF.
HttpHeadParse findHttpHead(std::string_view bytes);

// A local client's request, once its head is complete.
struct ConnectRequest {
    enum class Fault { none, malformed, notConnect } fault = Fault::none;
    Destination destination;
};

// "CONNECT host:port HTTP/1.x" and its headers; anything else is refused.
ConnectRequest parseConnectRequest(std::string_view head);

// The value of a complete head's first header of that name (any case),
// without the spaces around it; nothing when it has none.
std::optional<std::string_view> headerValue(std::string_view head, std::string_view name);

// The answer to a request: "HTTP/1.1 200 Connection established", or an
// error with its reason as a short text body.
std::string connectResponse(int status, std::string_view reason, std::string_view detail = {});

// The relay's answer's status code, from a complete head ("HTTP/1.1 407
// Proxy Authentication Required"), or nothing when it is not HTTP.
struct RelayAnswer {
    int status = 0;
    std::string reason; // the reason phrase, printable ASCII alone, at most 80 characters
};
std::optional<RelayAnswer> parseRelayAnswer(std::string_view head);

} // namespace corridex
