#include "tunnel/path_test_transfer.h"

#include "tunnel/local/http_head.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cstring>

namespace corridex {
namespace {

// An upload that never ends within the test: the test stops it.
constexpr const char* uploadLength = "1099511627776";

// The most one transfer moves in one turn of the test's loop.
constexpr std::size_t movedPerTurn = std::size_t{1} << 20;

// "200 Connection established", or that the head was no HTTP answer.
std::string answerText(const std::optional<RelayAnswer>& answer) {
    return answer ? std::to_string(answer->status) + " " + answer->reason
                  : std::string("an answer that is not HTTP");
}

} // namespace

RelayTransfer::RelayTransfer(const RelayAddress& relay, ssl_ctx_st* context,
                             const std::optional<std::string>& interface, bool mptcp,
                             const TestTarget& target, const std::string& authorization, Kind kind)
    : relay_(relay, context, interface, mptcp), kind_(kind) {
    const std::string authority = authorityOf(target.where);
    out_ = "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n" + authorization +
           "\r\n";
    const std::string host = "Host: " + authority + "\r\n";
    if (kind == Kind::upload) {
        request_ = "PUT " + target.path + " HTTP/1.1\r\n" + host +
                   "Content-Type: application/octet-stream\r\nContent-Length: " + uploadLength +
                   "\r\n\r\n";
#ifdef TCP_NOTSENT_LOWAT
        // What is counted as sent is what the socket took: little of it may
        // wait unsent in the kernel, or the figure would run ahead of the link.
        const int lowWater = 128 * 1024;
        ::setsockopt(relay_.descriptor(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &lowWater,
                     sizeof lowWater);
#endif
    } else {
        request_ = "GET " + target.path + " HTTP/1.1\r\n" + host +
                   "Accept-Encoding: identity\r\nConnection: close\r\n\r\n";
    }
    if (relay_.phase() == RelayConnection::Phase::failed) {
        fail(relay_.error());
    }
}

RelayTransfer::~RelayTransfer() = default;

void RelayTransfer::fail(std::string why) {
    error_ = why.empty() ? std::string("the connection failed") : std::move(why);
}

short RelayTransfer::events() const {
    if (finished()) {
        return 0;
    }
    const short wanted = relay_.events();
    if (relay_.phase() != RelayConnection::Phase::ready || wanted != 0) {
        return wanted;
    }
    const bool writing = !out_.empty() || (step_ == Step::body && kind_ == Kind::upload);
    return writing ? POLLOUT : POLLIN;
}

// Writes what is pending; true once nothing is.
bool RelayTransfer::sendPending() {
    while (!out_.empty()) {
        const std::optional<std::size_t> sent = relay_.write(out_.data(), out_.size());
        if (!sent) {
            if (relay_.phase() == RelayConnection::Phase::failed) {
                fail(relay_.error());
            }
            return false;
        }
        out_.erase(0, *sent);
    }
    return true;
}

// Reads an answer's head to its blank line (the tunnel's own reader, at
// most maxHttpHead); true once it is whole. What follows it is the body's
// first bytes.
bool RelayTransfer::readHead(bool connectAnswer) {
    std::array<char, 4096> buffer{};
    while (true) {
        const std::optional<std::size_t> got = relay_.read(buffer.data(), buffer.size());
        if (!got) {
            if (relay_.phase() == RelayConnection::Phase::failed) {
                fail(relay_.error());
            }
            return false;
        }
        if (*got == 0) {
            fail(connectAnswer ? "the relay ended the connection before answering its CONNECT"
                               : "the test target ended the connection before answering");
            return false;
        }
        head_.append(buffer.data(), *got);
        const HttpHeadParse parse = findHttpHead(head_);
        if (parse.state == HttpHeadParse::State::failed) {
            fail(std::string(connectAnswer ? "the relay's" : "the test target's") +
                 " answer is no HTTP head of at most 8 KiB");
            return false;
        }
        if (parse.state == HttpHeadParse::State::done) {
            bytes_ += head_.size() - parse.consumed;
            head_.resize(parse.consumed);
            return true;
        }
    }
}

void RelayTransfer::readBody(Clock::time_point now) {
    std::array<char, std::size_t{64} * 1024> buffer{};
    // A download that comes as fast as it is read would hold this call, and
    // the step's deadline and the other transfers with it: at most this much
    // a turn.
    for (std::size_t moved = 0; moved < movedPerTurn;) {
        const std::optional<std::size_t> got = relay_.read(buffer.data(), buffer.size());
        if (!got) {
            if (relay_.phase() == RelayConnection::Phase::failed) {
                fail(relay_.error());
            }
            return;
        }
        if (*got == 0) {
            done_ = true; // the whole file: what it carried counts
            return;
        }
        firstByteAt_ = firstByteAt_.value_or(now);
        bytes_ += *got;
        moved += *got;
    }
}

void RelayTransfer::writeBody(Clock::time_point now) {
    static const std::array<char, std::size_t{16} * 1024> zeros{};
    for (std::size_t moved = 0; moved < movedPerTurn;) {
        const std::optional<std::size_t> sent = relay_.write(zeros.data(), zeros.size());
        if (!sent) {
            if (relay_.phase() == RelayConnection::Phase::failed) {
                fail(relay_.error());
            }
            return;
        }
        firstByteAt_ = firstByteAt_.value_or(now);
        bytes_ += *sent;
        moved += *sent;
    }
}

void RelayTransfer::advance(short ready, Clock::time_point now) {
    if (finished()) {
        return;
    }
    if (relay_.phase() != RelayConnection::Phase::ready) {
        relay_.advance(ready);
        if (relay_.phase() == RelayConnection::Phase::failed) {
            fail(relay_.error());
            return;
        }
        if (relay_.phase() != RelayConnection::Phase::ready) {
            return;
        }
        if (kind_ == Kind::handshake) {
            done_ = true;
            return;
        }
        step_ = Step::connectAnswer;
    }
    while (!finished() && sendPending()) {
        switch (step_) {
        case Step::connecting:
        case Step::connectAnswer:
            if (!readHead(true)) {
                return;
            }
            if (const auto answer = parseRelayAnswer(head_); !answer || answer->status != 200) {
                fail("the relay refused the CONNECT to the test target: " + answerText(answer));
                return;
            }
            head_.clear();
            bytes_ = 0;
            out_ = request_;
            step_ = Step::request;
            break;
        case Step::request:
            if (kind_ == Kind::download) {
                if (!readHead(false)) {
                    return;
                }
                const auto answer = parseRelayAnswer(head_);
                if (!answer || (answer->status != 200 && answer->status != 206)) {
                    fail("the test target answered " + answerText(answer));
                    return;
                }
                if (bytes_ > 0) {
                    firstByteAt_ = now;
                }
            }
            step_ = Step::body;
            break;
        case Step::body:
            if (kind_ == Kind::download) {
                readBody(now);
            } else {
                writeBody(now);
            }
            return;
        }
    }
}

} // namespace corridex
