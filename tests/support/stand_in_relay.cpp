#include "tests/support/stand_in_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <optional>

namespace corridex::testing {
namespace {

const std::string certificates = CORRIDEX_TEST_CERTIFICATES;

// What each answer sends and does next: the one place the relay's answers
// are written.
enum class Then { close, relay, hold, answer, abort };
struct AnswerRow {
    RelayAnswer answer;
    const char* head; // nothing sent when null
    Then then;
};
constexpr std::array answers{
    AnswerRow{RelayAnswer::tunnel, "HTTP/1.1 200 Connection established\r\n\r\n", Then::relay},
    AnswerRow{RelayAnswer::forbidden, "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n",
              Then::close},
    AnswerRow{RelayAnswer::loginRequired,
              "HTTP/1.1 407 Proxy Authentication Required\r\n"
              "Proxy-Authenticate: Basic realm=\"stand-in\"\r\nContent-Length: 0\r\n\r\n",
              Then::close},
    AnswerRow{RelayAnswer::destinationFailed,
              "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", Then::close},
    AnswerRow{RelayAnswer::closeBeforeAnswer, nullptr, Then::close},
    AnswerRow{RelayAnswer::slowReader, "HTTP/1.1 200 Connection established\r\n\r\n", Then::hold},
    AnswerRow{RelayAnswer::silent, nullptr, Then::hold},
    AnswerRow{RelayAnswer::endCleanly, "HTTP/1.1 200 Connection established\r\n\r\n", Then::answer},
    AnswerRow{RelayAnswer::abortMidTransfer, "HTTP/1.1 200 Connection established\r\n\r\n",
              Then::abort},
};

const AnswerRow& rowOf(RelayAnswer answer) {
    return *std::find_if(answers.begin(), answers.end(),
                         [&](const AnswerRow& row) { return row.answer == answer; });
}

constexpr std::size_t maxHead = 8192;
constexpr std::size_t bufferLimit = std::size_t{64} * 1024;
constexpr int stepLimitMs = 20'000; // a peer that stalls a handshake or a head

bool wouldBlock() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}

// Repeats a TLS call until it succeeds, waiting for the socket as it asks.
template <typename Call> bool tlsCall(SSL* ssl, int fd, const Cancellation& stop, Call call) {
    for (;;) {
        const int result = call();
        if (result == 1) {
            return true;
        }
        const int error = SSL_get_error(ssl, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            ERR_clear_error();
            return false;
        }
        if (!waitReady(fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, stop, stepLimitMs)) {
            return false;
        }
    }
}

bool tlsWriteAll(SSL* ssl, int fd, const Cancellation& stop, std::string_view text) {
    while (!text.empty()) {
        std::size_t sent = 0;
        if (!tlsCall(ssl, fd, stop,
                     [&] { return SSL_write_ex(ssl, text.data(), text.size(), &sent); })) {
            return false;
        }
        text.remove_prefix(sent);
    }
    return true;
}

// The head of the request, up to its blank line.
std::optional<std::string> readHead(SSL* ssl, int fd, const Cancellation& stop) {
    std::string head;
    std::array<char, 1024> buffer{};
    while (head.find("\r\n\r\n") == std::string::npos) {
        if (head.size() > maxHead) {
            return std::nullopt;
        }
        std::size_t got = 0;
        // One byte at a time: what follows the head is the client's.
        if (!tlsCall(ssl, fd, stop, [&] { return SSL_read_ex(ssl, buffer.data(), 1, &got); })) {
            return std::nullopt;
        }
        head.append(buffer.data(), got);
    }
    return head;
}

std::string headerValue(const std::string& head, const std::string& name) {
    std::size_t at = head.find("\r\n");
    while (at != std::string::npos && at + 2 < head.size()) {
        const std::size_t start = at + 2;
        const std::size_t end = head.find("\r\n", start);
        const std::string line = head.substr(start, end - start);
        const std::size_t colon = line.find(':');
        std::string key = line.substr(0, colon);
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (colon != std::string::npos && key == name) {
            const std::size_t value = line.find_first_not_of(' ', colon + 1);
            return value == std::string::npos ? std::string() : line.substr(value);
        }
        at = end;
    }
    return {};
}

// Connects to the authority of "CONNECT authority HTTP/1.1", which must be
// on loopback: the stand-in's allow list.
Descriptor connectToDestination(const std::string& head) {
    const std::size_t start = head.find(' ') + 1;
    const std::string authority = head.substr(start, head.find(' ', start) - start);
    const std::size_t colon = authority.rfind(':');
    if (colon == std::string::npos || authority.substr(0, colon) != "127.0.0.1") {
        return {};
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(authority.substr(colon + 1))));
    Descriptor socket(::socket(AF_INET, SOCK_STREAM, 0));
    if (socket.get() < 0 ||
        ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        !setNonBlockingCloseOnExec(socket.get())) {
        return {};
    }
    return socket;
}

// The bytes both ways between the TLS connection and the destination, each
// direction bounded, until both have ended.
void relayBytes(SSL* ssl, int tlsFd, int destination, const Cancellation& stop) {
    std::string toDestination;
    std::string toTls;
    bool tlsEnded = false;
    bool destinationEnded = false;
    std::array<char, std::size_t{16} * 1024> buffer{};
    while (!stop.cancelled()) {
        bool moved = false;
        if (!tlsEnded && toDestination.size() < bufferLimit) {
            std::size_t got = 0;
            const int result = SSL_read_ex(ssl, buffer.data(), buffer.size(), &got);
            if (result == 1) {
                toDestination.append(buffer.data(), got);
                moved = true;
            } else if (const int error = SSL_get_error(ssl, result);
                       error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                ERR_clear_error();
                if (error != SSL_ERROR_ZERO_RETURN) {
                    return;
                }
                tlsEnded = true;
            }
        }
        if (!destinationEnded && toTls.size() < bufferLimit) {
            const ssize_t got = ::recv(destination, buffer.data(), buffer.size(), 0);
            if (got > 0) {
                toTls.append(buffer.data(), static_cast<std::size_t>(got));
                moved = true;
            } else if (got == 0) {
                destinationEnded = true;
            } else if (!wouldBlock()) {
                return;
            }
        }
        if (!toDestination.empty()) {
            const ssize_t sent =
                ::send(destination, toDestination.data(), toDestination.size(), sendFlags);
            if (sent > 0) {
                toDestination.erase(0, static_cast<std::size_t>(sent));
                moved = true;
            } else if (!wouldBlock()) {
                return;
            }
        }
        if (!toTls.empty()) {
            std::size_t sent = 0;
            const int result = SSL_write_ex(ssl, toTls.data(), toTls.size(), &sent);
            if (result == 1) {
                toTls.erase(0, sent);
                moved = true;
            } else if (const int error = SSL_get_error(ssl, result);
                       error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
                ERR_clear_error();
                return;
            }
        }
        if (tlsEnded && toDestination.empty()) {
            // As squid does: the client's end closes both sides.
            SSL_shutdown(ssl);
            ERR_clear_error();
            return;
        }
        if (destinationEnded && toTls.empty()) {
            SSL_shutdown(ssl);
            ERR_clear_error();
            return;
        }
        if (moved) {
            continue;
        }
        const bool pending =
            !tlsEnded && toDestination.size() < bufferLimit && SSL_pending(ssl) > 0;
        std::array<pollfd, 3> fds{
            pollfd{
                tlsFd,
                static_cast<short>((!tlsEnded && toDestination.size() < bufferLimit ? POLLIN : 0) |
                                   (!toTls.empty() ? POLLOUT : 0)),
                0},
            pollfd{
                destination,
                static_cast<short>((!destinationEnded && toTls.size() < bufferLimit ? POLLIN : 0) |
                                   (!toDestination.empty() ? POLLOUT : 0)),
                0},
            pollfd{stop.descriptor(), POLLIN, 0}};
        if (::poll(fds.data(), fds.size(), pending ? 0 : -1) < 0 && errno != EINTR) {
            return;
        }
    }
}

// Plays the destination of endCleanly and abortMidTransfer: reads the
// client's request to its blank line (a TLS end first closes, as squid
// does), then answers whole and ends, or half and breaks off.
void answerThenEnd(SSL* ssl, int fd, const Cancellation& stop, bool abort) {
    std::string request;
    std::array<char, 1024> buffer{};
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < maxHead) {
        std::size_t got = 0;
        if (!tlsCall(ssl, fd, stop,
                     [&] { return SSL_read_ex(ssl, buffer.data(), buffer.size(), &got); })) {
            return;
        }
        request.append(buffer.data(), got);
    }
    const std::string& answer = standInAnswer();
    if (!tlsWriteAll(ssl, fd, stop, abort ? answer.substr(0, answer.size() / 2) : answer)) {
        return;
    }
    if (abort) {
        return; // TCP's end without close_notify, as when a relay's process dies
    }
    SSL_shutdown(ssl);
    ERR_clear_error();
}

} // namespace

const std::string& standInAnswer() {
    static const std::string answer = [] {
        std::string text;
        for (int line = 0; text.size() < 100'000; ++line) {
            text += "line " + std::to_string(line) + " of the stand-in's answer\n";
        }
        return text;
    }();
    return answer;
}

std::string standInRelayCa() {
    return certificates + "/loopback-ca.pem";
}

std::string unrelatedCa() {
    return certificates + "/ca.pem";
}

StandInRelay::StandInRelay(RelayAnswer answer, const std::string& user, const std::string& password)
    : answer_(answer) {
    const std::string login = user + ":" + password;
    std::string encoded(4 * ((login.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()),
                                       reinterpret_cast<const unsigned char*>(login.data()),
                                       static_cast<int>(login.size()));
    expectedLogin_ = "Basic " + encoded.substr(0, static_cast<std::size_t>(length));
    context_ = SSL_CTX_new(TLS_server_method());
    if (context_ == nullptr ||
        SSL_CTX_use_certificate_chain_file(context_,
                                           (certificates + "/loopback-relay.pem").c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context_, (certificates + "/loopback-relay-key.pem").c_str(),
                                    SSL_FILETYPE_PEM) != 1) {
        ERR_clear_error();
        SSL_CTX_free(context_);
        context_ = nullptr;
        return;
    }
    SSL_CTX_set_min_proto_version(context_, TLS1_2_VERSION);
    SSL_CTX_set_options(context_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    SSL_CTX_set_mode(context_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    server_ =
        std::make_unique<LoopbackServer>([this](Descriptor connection, const Cancellation& stop) {
            serve(std::move(connection), stop);
        });
}

StandInRelay::~StandInRelay() {
    server_.reset(); // every connection's thread has ended
    SSL_CTX_free(context_);
}

std::vector<std::string> StandInRelay::requests() const {
    const std::lock_guard lock(mutex_);
    return requests_;
}

void StandInRelay::serve(Descriptor connection, const Cancellation& stop) {
    const int fd = connection.get();
    const std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(context_), SSL_free);
    if (!ssl || SSL_set_fd(ssl.get(), fd) != 1) {
        return;
    }
    SSL_set_accept_state(ssl.get());
    // The tunnel's health probes connect and reset without a handshake.
    if (!tlsCall(ssl.get(), fd, stop, [&] { return SSL_do_handshake(ssl.get()); })) {
        return;
    }
    const auto head = readHead(ssl.get(), fd, stop);
    if (head && head->starts_with("OPTIONS ")) {
        // The tunnel's check of the relay, answered as relay/squid.conf.in
        // does: the login first, then refused. Not one of requests().
        const bool loggedIn = headerValue(*head, "proxy-authorization") == expectedLogin_;
        const AnswerRow& row =
            rowOf(loggedIn ? RelayAnswer::forbidden : RelayAnswer::loginRequired);
        if (tlsWriteAll(ssl.get(), fd, stop, row.head)) {
            SSL_shutdown(ssl.get());
            ERR_clear_error();
        }
        return;
    }
    if (!head || !head->starts_with("CONNECT ")) {
        return;
    }
    std::size_t index = 0;
    {
        const std::lock_guard lock(mutex_);
        index = requests_.size();
        requests_.push_back(*head);
    }
    RelayAnswer answer = answer_;
    if (answer == RelayAnswer::closeFirst) {
        answer = index == 0 ? RelayAnswer::closeBeforeAnswer : RelayAnswer::tunnel;
    }
    if (headerValue(*head, "proxy-authorization") != expectedLogin_) {
        answer = RelayAnswer::loginRequired;
    }
    Descriptor destination;
    if (answer == RelayAnswer::tunnel) {
        destination = connectToDestination(*head);
        if (destination.get() < 0) {
            answer = RelayAnswer::forbidden;
        }
    }
    const AnswerRow& row = rowOf(answer);
    if (row.head != nullptr && !tlsWriteAll(ssl.get(), fd, stop, row.head)) {
        return;
    }
    switch (row.then) {
    case Then::close:
        if (row.head != nullptr) {
            SSL_shutdown(ssl.get());
            ERR_clear_error();
        }
        return;
    case Then::relay:
        relayBytes(ssl.get(), fd, destination.get(), stop);
        return;
    case Then::answer:
    case Then::abort:
        answerThenEnd(ssl.get(), fd, stop, row.then == Then::abort);
        return;
    case Then::hold:
        // Reads nothing: waits for the test's end, or the tunnel's (a
        // closed socket is readable).
        waitReady(fd, answer == RelayAnswer::silent ? POLLIN : 0, stop);
        return;
    }
}

} // namespace corridex::testing
