// One session of the tunnel driven by arbitrary bytes from its client and its
// relay, each over a socket pair (the relay's without TLS, which is
// OpenSSL's to get right), cut, ended, drained and timed as the input says.
// Whatever comes: nothing crashes; the relay hears the CONNECT first and the
// client's bytes only once it has said yes, in order; the client hears its
// replies, then the relay's bytes after its answer's head, in order; and
// with both peers gone the session ends.
#include "fuzz_checks.h"
#include "tunnel/local/http_head.h"
#include "tunnel/local/local_request.h"
#include "tunnel/relay/relay_connection.h"
#include "tunnel/tunnel_session.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <csignal>
#include <memory>
#include <string>
#include <string_view>

namespace {

using namespace corridex;

const std::string loginHeader = "Proxy-Authorization: Basic eA==\r\n";

// One end for the session (non-blocking), the other for the fuzzer.
struct SocketPair {
    Descriptor session;
    Descriptor peer;
};

SocketPair socketPair() {
    std::array<int, 2> fds{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds.data()) != 0) {
        std::abort();
    }
    SocketPair pair{Descriptor(fds[0]), Descriptor(fds[1])};
    setNonBlockingCloseOnExec(pair.session.get());
    setNonBlockingCloseOnExec(pair.peer.get());
    return pair;
}

void drain(int fd, std::string& into) {
    std::array<char, std::size_t{16} * 1024> buffer{};
    ssize_t got = 0;
    while (fd >= 0 && (got = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0) {
        into.append(buffer.data(), static_cast<std::size_t>(got));
    }
}

void sendAll(int fd, std::string_view bytes) {
    // Far less than a socket pair's buffer: never blocks.
    if (fd >= 0 && !bytes.empty()) {
        ::send(fd, bytes.data(), bytes.size(), 0); // SIGPIPE is ignored
    }
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// Whether a is a prefix of b or b of a: what has come so far agrees.
bool agrees(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    return a.substr(0, n) == b.substr(0, n);
}

class Drive {
  public:
    Drive() : client_(socketPair()), relay_(socketPair()), session_(takeSession()) {}

    void clientSends(std::string_view bytes) {
        sendAll(client_.peer.get(), bytes);
        clientSent_.append(bytes);
    }
    void relaySends(std::string_view bytes) {
        sendAll(relay_.peer.get(), bytes);
        relaySent_.append(bytes);
    }
    void clientEnds() const { ::shutdown(client_.peer.get(), SHUT_WR); }
    void relayEnds() const { ::shutdown(relay_.peer.get(), SHUT_WR); }
    void clientReads() { drain(client_.peer.get(), clientGot_); }
    void relayReads() { drain(relay_.peer.get(), relaySaw_); }
    void timePasses() { now_ = session_.deadline() + std::chrono::seconds(1); }
    void nextRelayWarm() { warm_ = !warm_; }

    // As the tunnel's loop steps a session: a relay connection each time
    // it asks for one, three at most in a turn.
    void step() {
        for (int tries = 0; tries < 3; ++tries) {
            std::uint64_t up = 0;
            std::uint64_t down = 0;
            // It polls nothing: either socket may have something.
            session_.noteReady(POLLIN, POLLIN);
            const auto need = session_.step(now_, 0, up, down);
            up_ += up;
            down_ += down;
            relaying_ = relaying_ || session_.phase() == TunnelSession::Phase::relaying;
            check();
            if (need != TunnelSession::Need::relay) {
                return;
            }
            if (given_) {
                relay_ = socketPair(); // a retry: the used one is given up
                relaySent_.clear();
                relaySaw_.clear();
            }
            given_ = true;
            connect_ = relayConnectRequest(session_.destination(), loginHeader);
            session_.useRelay(RelayConnection::plainForFuzzing(std::move(relay_.session)), warm_,
                              connect_);
        }
    }

    // Both peers gone for good, and the time up: the session must end.
    void finish() {
        clientReads();
        relayReads();
        check();
        client_.peer.reset();
        relay_.peer.reset();
        timePasses();
        for (int turn = 0; turn < 16 && session_.phase() != TunnelSession::Phase::done; ++turn) {
            step();
        }
        fuzz::require(session_.phase() == TunnelSession::Phase::done,
                      "with both peers gone the session ends");
    }

  private:
    TunnelSession takeSession() {
        return {std::move(client_.session), TunnelSession::Clock::now(), std::chrono::seconds(10),
                std::chrono::seconds(10)};
    }

    void check() {
        fuzz::require(up_ <= clientSent_.size(), "no more carried up than the client sent");
        if (given_) {
            fuzz::require(agrees(relaySaw_, connect_), "the relay hears the CONNECT first");
        } else {
            fuzz::require(relaySaw_.empty(), "the relay hears nothing before it is used");
        }
        // The request as the session read it: the bytes past it are the
        // client's data.
        LocalRequest request;
        request.feed(std::string_view(clientSent_).substr(0, maxLocalRequest));
        const std::string replies = request.takeReply();
        if (!relaying_) {
            fuzz::require(!given_ || relaySaw_.size() <= connect_.size(),
                          "the client's bytes wait for the relay's yes");
            fuzz::require(clientGot_.size() <= 4096, "a refusal is short");
            return;
        }
        fuzz::require(request.state() == LocalRequest::State::ready, "only a request is carried");
        if (relaySaw_.size() > connect_.size()) {
            fuzz::require(startsWith(std::string_view(clientSent_).substr(request.consumed()),
                                     std::string_view(relaySaw_).substr(connect_.size())),
                          "the relay gets the client's data in order, after the whole CONNECT");
        }
        const HttpHeadParse head = findHttpHead(relaySent_);
        fuzz::require(head.state == HttpHeadParse::State::done, "a yes is a whole head");
        fuzz::require(down_ <= relaySent_.size() - head.consumed,
                      "no more carried down than the relay sent");
        const std::string heard =
            replies + request.success() + std::string(relaySent_).substr(head.consumed);
        fuzz::require(startsWith(heard, clientGot_),
                      "the client gets its replies, then the relay's data in order");
    }

    SocketPair client_;
    SocketPair relay_;
    TunnelSession session_;
    TunnelSession::Clock::time_point now_ = TunnelSession::Clock::now();
    std::string clientSent_, clientGot_, relaySent_, relaySaw_, connect_;
    std::uint64_t up_ = 0;
    std::uint64_t down_ = 0;
    bool warm_ = false;
    bool given_ = false;
    bool relaying_ = false;
};

} // namespace

// Each operation is one byte: its low three bits say what happens, and a
// send takes the next byte as its length and that many bytes after it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::signal(SIGPIPE, SIG_IGN);
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Drive drive;
    for (std::size_t at = 0; at < input.size();) {
        const auto op = static_cast<unsigned char>(input[at++]) % 8;
        if (op <= 1) {
            const std::size_t length =
                at < input.size() ? static_cast<unsigned char>(input[at++]) : 0;
            const std::string_view bytes = input.substr(at, length);
            at += bytes.size();
            op == 0 ? drive.clientSends(bytes) : drive.relaySends(bytes);
        } else if (op == 2) {
            drive.clientEnds();
        } else if (op == 3) {
            drive.relayEnds();
        } else if (op == 4) {
            drive.clientReads();
        } else if (op == 5) {
            drive.relayReads();
        } else if (op == 6) {
            drive.timePasses();
        } else {
            drive.nextRelayWarm();
        }
        drive.step();
    }
    drive.finish();
    return 0;
}
