// What a local client may send the tunnel, and what the relay may answer:
// SOCKS 5 and HTTP CONNECT requests, byte by byte and all at once, and the
// relay's answer heads.
#include "tunnel/local/destination.h"
#include "tunnel/local/http_head.h"
#include "tunnel/local/local_request.h"

#include <gtest/gtest.h>

#include <string>

namespace corridex {
namespace {

using namespace std::string_literals;

struct RequestCase {
    const char* what;
    std::string bytes;
    LocalRequest::State state;
    std::string reply;       // what the client is told before the relay is asked
    Destination destination; // when ready
    std::size_t consumed = 0;
};

TEST(LocalRequest, ReadsEachProtocolsRequestOrRefusesIt) {
    const std::string greeting = "\x05\x01\x00"s;
    const std::string accepted = "\x05\x00"s;
    const RequestCase cases[] = {
        {"SOCKS IPv4",
         greeting + "\x05\x01\x00\x01\x0a\x62\x00\x02\x23\x28"s,
         LocalRequest::State::ready,
         accepted,
         {"10.98.0.2", 9000},
         13},
        {"SOCKS IPv6",
         greeting + "\x05\x01\x00\x04"s + "\x20\x01\x0d\xb8" + std::string(11, '\0') +
             "\x01\x01\xbb"s,
         LocalRequest::State::ready,
         accepted,
         {"2001:db8::1", 443},
         25},
        {"SOCKS name, with the client's first bytes after it",
         greeting + "\x05\x01\x00\x03\x0b"s + "example.lab" + "\x00\x50"s + "GET /",
         LocalRequest::State::ready,
         accepted,
         {"example.lab", 80},
         21},
        {"SOCKS, several methods offered",
         "\x05\x03\x02\x01\x00"s + "\x05\x01\x00\x01\x01\x02\x03\x04\x00\x16"s,
         LocalRequest::State::ready,
         accepted,
         {"1.2.3.4", 22},
         15},
        {"SOCKS without the no-authentication method",
         "\x05\x01\x02"s,
         LocalRequest::State::refused,
         "\x05\xff"s,
         {},
         0},
        {"SOCKS BIND",
         greeting + "\x05\x02\x00\x01\x01\x02\x03\x04\x00\x16"s,
         LocalRequest::State::refused,
         accepted + "\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00"s,
         {},
         0},
        {"SOCKS address type 9",
         greeting + "\x05\x01\x00\x09\x00\x00"s,
         LocalRequest::State::refused,
         accepted + "\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00"s,
         {},
         0},
        // An address it cannot use: 08, address type not supported.
        {"SOCKS name that would add a header line",
         greeting + "\x05\x01\x00\x03\x05"s + "a\r\nb:" + "\x00\x50"s,
         LocalRequest::State::refused,
         accepted + "\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00"s,
         {},
         0},
        {"SOCKS port 0",
         greeting + "\x05\x01\x00\x01\x01\x02\x03\x04\x00\x00"s,
         LocalRequest::State::refused,
         accepted + "\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00"s,
         {},
         0},
        {"SOCKS name of no bytes",
         greeting + "\x05\x01\x00\x03\x00\x00\x50"s,
         LocalRequest::State::refused,
         accepted + "\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00"s,
         {},
         0},
        {"SOCKS name with a NUL",
         greeting + "\x05\x01\x00\x03\x03"s + "a\0b"s + "\x00\x50"s,
         LocalRequest::State::refused,
         accepted + "\x05\x08\x00\x01\x00\x00\x00\x00\x00\x00"s,
         {},
         0},
        {"SOCKS UDP ASSOCIATE",
         greeting + "\x05\x03\x00\x01\x00\x00\x00\x00\x00\x00"s,
         LocalRequest::State::refused,
         accepted + "\x05\x07\x00\x01\x00\x00\x00\x00\x00\x00"s,
         {},
         0},
        {"SOCKS 4",
         "\x04\x01\x00\x50\x01\x02\x03\x04\x00"s,
         LocalRequest::State::refused,
         "\x00\x5b\x00\x00\x00\x00\x00\x00"s,
         {},
         0},
        {"CONNECT",
         "CONNECT example.lab:443 HTTP/1.1\r\nHost: example.lab:443\r\n\r\n",
         LocalRequest::State::ready,
         "",
         {"example.lab", 443},
         59},
        {"CONNECT with bare LF line ends (RFC 9112 section 2.2)",
         "CONNECT example.lab:443 HTTP/1.1\nHost: example.lab:443\n\nGET",
         LocalRequest::State::ready,
         "",
         {"example.lab", 443},
         56},
        {"CONNECT with its line ends mixed",
         "CONNECT example.lab:443 HTTP/1.1\r\nHost: x\n\r\n",
         LocalRequest::State::ready,
         "",
         {"example.lab", 443},
         44},
        {"CONNECT to IPv6",
         "CONNECT [2001:db8::1]:443 HTTP/1.0\r\n\r\n",
         LocalRequest::State::ready,
         "",
         {"2001:db8::1", 443},
         38},
        {"GET",
         "GET http://example.lab/ HTTP/1.1\r\n\r\n",
         LocalRequest::State::refused,
         "HTTP/1.1 405 Method Not Allowed",
         {},
         0},
        {"CONNECT without a port",
         "CONNECT example.lab HTTP/1.1\r\n\r\n",
         LocalRequest::State::refused,
         "HTTP/1.1 400 Bad Request",
         {},
         0},
        {"CONNECT to port 70000",
         "CONNECT a:70000 HTTP/1.1\r\n\r\n",
         LocalRequest::State::refused,
         "HTTP/1.1 400 Bad Request",
         {},
         0},
        {"a bare CR in the head",
         "CONNECT a:1 HTTP/1.1\rX\r\n\r\n",
         LocalRequest::State::refused,
         "HTTP/1.1 400 Bad Request",
         {},
         0},
        {"a NUL in the head",
         "CONNECT a:1\0 HTTP/1.1\r\n\r\n"s,
         LocalRequest::State::refused,
         "HTTP/1.1 400 Bad Request",
         {},
         0},
        {"a head past 8 KiB",
         std::string(9000, 'C'),
         LocalRequest::State::refused,
         "HTTP/1.1 400 Bad Request",
         {},
         0},
        {"HTTP/2's preface",
         "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n",
         LocalRequest::State::refused,
         "HTTP/1.1 400 Bad Request",
         {},
         0},
        {"half a request",
         "CONNECT example.lab:443 HTTP/1.1\r\n",
         LocalRequest::State::reading,
         "",
         {},
         0},
    };
    for (const RequestCase& c : cases) {
        SCOPED_TRACE(c.what);
        LocalRequest request;
        request.feed(c.bytes);
        EXPECT_EQ(request.state(), c.state);
        const std::string reply = request.takeReply();
        EXPECT_EQ(reply.substr(0, c.reply.size()), c.reply);
        // What the tunnel does not carry is said, with why.
        EXPECT_EQ(request.refusalToSay().find("the tunnel carries TCP alone") != std::string::npos,
                  std::string_view(c.what).find("BIND") != std::string_view::npos ||
                      std::string_view(c.what).find("UDP") != std::string_view::npos);
        if (c.state == LocalRequest::State::ready) {
            EXPECT_EQ(request.destination(), c.destination);
            EXPECT_EQ(request.consumed(), c.consumed);
        }

        // The same bytes one at a time, each time with all received so far.
        LocalRequest slow;
        std::string replies;
        for (std::size_t n = 1; n <= c.bytes.size() && slow.state() == LocalRequest::State::reading;
             ++n) {
            slow.feed(std::string_view(c.bytes).substr(0, n));
            replies += slow.takeReply();
        }
        EXPECT_EQ(slow.state(), c.state);
        EXPECT_EQ(replies.substr(0, c.reply.size()), c.reply);
    }
}

// With the tunnel's own login asked: SOCKS's method 02 and RFC 1929's
// exchange, HTTP's Proxy-Authorization ("me:pw", Basic bWU6cHc=).
TEST(LocalRequest, AsksForTheLocalLoginWhenSet) {
    const LocalLoginCheck check{[](std::string_view user, std::string_view password) {
                                    return user == "me" && password == "pw";
                                },
                                [](std::string_view value) { return value == "Basic bWU6cHc="; }};
    const std::string request = "\x05\x01\x00\x01\x01\x02\x03\x04\x00\x16"s;
    const std::string connect = "CONNECT a.lab:443 HTTP/1.1\r\n";
    const struct {
        const char* what;
        std::string bytes;
        LocalRequest::State state;
        std::string reply;
    } cases[] = {
        {"SOCKS, the login right", "\x05\x02\x00\x02\x01\x02me\x02pw"s + request,
         LocalRequest::State::ready, "\x05\x02\x01\x00"s},
        {"SOCKS, the password wrong", "\x05\x01\x02\x01\x02me\x02pX"s + request,
         LocalRequest::State::refused, "\x05\x02\x01\x01"s},
        {"SOCKS, no login offered", "\x05\x01\x00"s + request, LocalRequest::State::refused,
         "\x05\xff"s},
        {"SOCKS, another version of the exchange", "\x05\x01\x02\x05\x02me\x02pw"s,
         LocalRequest::State::refused, "\x05\x02\x01\x01"s},
        {"HTTP, the login right", connect + "Proxy-Authorization: Basic bWU6cHc=\r\n\r\n",
         LocalRequest::State::ready, ""},
        {"HTTP, its header's name in another case",
         connect + "proxy-authorization:Basic bWU6cHc=\n\n", LocalRequest::State::ready, ""},
        {"HTTP, the login wrong", connect + "Proxy-Authorization: Basic bWU6cFg=\r\n\r\n",
         LocalRequest::State::refused, "HTTP/1.1 407 Proxy Authentication Required\r\n"},
        {"HTTP, no login", connect + "\r\n", LocalRequest::State::refused,
         "HTTP/1.1 407 Proxy Authentication Required\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All at once, and one byte at a time.
        for (const std::size_t step : {c.bytes.size(), std::size_t{1}}) {
            LocalRequest local(&check);
            std::string replies;
            for (std::size_t n = step;
                 local.state() == LocalRequest::State::reading && n <= c.bytes.size(); n += step) {
                local.feed(std::string_view(c.bytes).substr(0, n));
                replies += local.takeReply();
            }
            EXPECT_EQ(local.state(), c.state);
            EXPECT_EQ(replies.substr(0, c.reply.size()), c.reply);
            if (c.state == LocalRequest::State::ready) {
                EXPECT_EQ(local.consumed(), c.bytes.size());
            }
        }
    }
    LocalRequest http(&check);
    http.feed(connect + "\r\n");
    EXPECT_NE(http.takeReply().find("\r\nProxy-Authenticate: Basic realm=\"corridex\"\r\n"),
              std::string::npos);
}

TEST(LocalRequest, TellsTheClientInItsOwnProtocol) {
    LocalRequest socks;
    socks.feed("\x05\x01\x00\x05\x01\x00\x01\x01\x02\x03\x04\x00\x16"s);
    EXPECT_EQ(socks.success(), "\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00"s);
    EXPECT_EQ(socks.failure(TunnelFailure::loginRefused, "x")[1], '\x02');
    EXPECT_EQ(socks.failure(TunnelFailure::relayUnreachable, "x")[1], '\x01');
    EXPECT_EQ(socks.failure(TunnelFailure::destinationFailed, "x")[1], '\x04');
    EXPECT_EQ(socks.failure(TunnelFailure::timedOut, "x")[1], '\x06');

    // Before its method negotiation is done, in that negotiation's form.
    LocalRequest greeting;
    greeting.feed("\x05\x02\x00"s);
    EXPECT_EQ(greeting.failure(TunnelFailure::timedOut, "x"), "\x05\xff"s);

    LocalRequest http;
    http.feed("CONNECT a:1 HTTP/1.1\r\n\r\n");
    EXPECT_EQ(http.success(), "HTTP/1.1 200 Connection established\r\n\r\n");
    EXPECT_EQ(http.failure(TunnelFailure::loginRefused, "the relay refused the login"),
              "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/plain\r\nContent-Length: 28\r\n"
              "Connection: close\r\n\r\nthe relay refused the login\n");
    EXPECT_TRUE(http.failure(TunnelFailure::destinationRefused, "x").starts_with("HTTP/1.1 403 "));
    EXPECT_TRUE(http.failure(TunnelFailure::timedOut, "x").starts_with("HTTP/1.1 504 "));
}

TEST(RelayAnswer, ReadsTheStatusOfTheRelaysHead) {
    struct Case {
        std::string head;
        std::optional<int> status;
        std::string reason;
    } const cases[] = {
        {"HTTP/1.1 200 Connection established\r\n\r\n", 200, "Connection established"},
        {"HTTP/1.0 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic\r\n\r\n", 407,
         "Proxy Authentication Required"},
        {"HTTP/1.1 503 \x1b[31mred\r\n\r\n", 503, "[31mred"},
        {"HTTP/1.1 200\r\n\r\n", 200, ""}, // no reason phrase, as some servers send
        {"HTTP/1.1 2x0 OK\r\n\r\n", std::nullopt, ""},
        {"SSH-2.0-OpenSSH\r\n\r\n", std::nullopt, ""},
        {"HTTP/1.1 099 Low\r\n\r\n", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        const auto answer = parseRelayAnswer(c.head);
        ASSERT_EQ(answer.has_value(), c.status.has_value());
        if (answer) {
            EXPECT_EQ(answer->status, *c.status);
            EXPECT_EQ(answer->reason, c.reason);
        }
    }
    EXPECT_EQ(findHttpHead("HTTP/1.1 200 OK\r\n\r\nbytes").consumed, 19u);
    // The destination's first bytes in the same read are its own business.
    EXPECT_EQ(findHttpHead(std::string("HTTP/1.1 200 OK\r\n\r\n\0\r\x16", 22)).consumed, 19u);
    EXPECT_EQ(findHttpHead("HTTP/1.1 200 OK\r\n").state, HttpHeadParse::State::needMore);
    EXPECT_EQ(findHttpHead(std::string(maxHttpHead, 'x')).state, HttpHeadParse::State::failed);
}

} // namespace
} // namespace corridex
