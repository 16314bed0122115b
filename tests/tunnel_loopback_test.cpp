// The real tunnel on loopback, without root: its uplink is the loopback
// interface, its relay the TLS stand-in (tests/support/stand_in_relay.h) and
// its destination an echo. Bytes both ways over SOCKS 5 and HTTP CONNECT, the
// bound on what it holds for a peer that does not read, the one retry of a
// warm connection the relay had closed, and each of the relay's refusals as
// the client and the output are told of it.
#include "system/interface_binding.h"
#include "tests/support/loopback_port.h"
#include "tests/support/stand_in_relay.h"
#include "tunnel/relay/relay_connection.h"
#include "tunnel/relay/relay_login.h"
#include "tunnel/relay/tls_client.h"
#include "tunnel/tunnel.h"
#include "tunnel/tunnel_addresses.h"
#include "tunnel/tunnel_session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace corridex {
namespace {

using testing::LoopbackEcho;
using testing::RelayAnswer;
using testing::StandInRelay;
using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr std::size_t heldBound = std::size_t{256} * 1024; // the README's
const std::string user = "me";
const std::string password = "s3cret";

// Waits for a condition, for at most limit; whether it came.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The system's name for its loopback interface ("lo" on Linux, "lo0" on the
// Mac).
std::string loopbackInterface() {
    std::string name;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) {
        return name;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if ((entry->ifa_flags & IFF_LOOPBACK) != 0 && entry->ifa_addr != nullptr &&
            entry->ifa_addr->sa_family == AF_INET) {
            name = entry->ifa_name;
            break;
        }
    }
    ::freeifaddrs(list);
    return name;
}

// The tunnel served on a thread of its own, from open to stop.
class RunningTunnel {
  public:
    explicit RunningTunnel(TunnelSettings settings) {
        auto opened = Tunnel::open(std::move(settings),
                                   [](const std::string&, const std::vector<std::string>&) {
                                       return CommandOutput("no ip(8) in spread mode");
                                   });
        if (auto* reason = std::get_if<Reason>(&opened)) {
            reason_ = reason->message;
            return;
        }
        tunnel_ = std::move(std::get<std::unique_ptr<Tunnel>>(opened));
        thread_ = std::thread([this] { tunnel_->run(stop_); });
    }
    ~RunningTunnel() { stop(); }
    RunningTunnel(const RunningTunnel&) = delete;
    RunningTunnel& operator=(const RunningTunnel&) = delete;

    [[nodiscard]] bool ok() const { return tunnel_ != nullptr; }
    [[nodiscard]] const std::string& reason() const { return reason_; }
    [[nodiscard]] std::uint16_t port() const {
        const std::string listening = tunnel_->listening();
        return static_cast<std::uint16_t>(std::stoi(listening.substr(listening.rfind(':') + 1)));
    }
    [[nodiscard]] TunnelStats stats() const { return tunnel_->stats(); }
    // Every event, once it has stopped.
    std::vector<TunnelEvent> stop() {
        stop_.cancel();
        if (thread_.joinable()) {
            thread_.join();
        }
        if (tunnel_) {
            for (TunnelEvent& event : tunnel_->takeEvents()) {
                events_.push_back(std::move(event));
            }
        }
        return events_;
    }

  private:
    std::string reason_;
    std::unique_ptr<Tunnel> tunnel_;
    Cancellation stop_;
    std::thread thread_;
    std::vector<TunnelEvent> events_;
};

// The kinds of the events that are not the tunnel's start and stop, nor
// the relay's state (its own test's).
std::vector<std::string> faultKinds(const std::vector<TunnelEvent>& events) {
    std::vector<std::string> kinds;
    for (const TunnelEvent& event : events) {
        if (event.kind != TunnelEventKind::listening && event.kind != TunnelEventKind::stopped &&
            event.kind != TunnelEventKind::relayState) {
            kinds.emplace_back(tunnelEventName(event.kind));
        }
    }
    return kinds;
}

// Every read and write of a client is bounded.
Descriptor connectTo(std::uint16_t port) {
    return testing::connectToLoopback(port, 20);
}

// A client of the tunnel that has sent request, whole.
Descriptor sentWhole(std::uint16_t port, const std::string& request) {
    Descriptor client = connectTo(port);
    EXPECT_EQ(::send(client.get(), request.data(), request.size(), 0),
              static_cast<ssize_t>(request.size()));
    return client;
}

// Exactly count bytes, or fewer at the end or the time limit.
std::string receive(int fd, std::size_t count) {
    std::string got;
    char buffer[1024];
    while (got.size() < count) {
        const ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - got.size()), 0);
        if (n <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
}

struct Opened {
    Descriptor socket;
    int answer = -1;  // SOCKS's reply code, or HTTP's status
    std::string body; // HTTP's, when refused
};

// SOCKS 5's greeting and its CONNECT to 127.0.0.1:destination, at once.
std::string socksConnect(std::uint16_t destination) {
    const unsigned char request[] = {5,
                                     1,
                                     0,
                                     5,
                                     1,
                                     0,
                                     1,
                                     127,
                                     0,
                                     0,
                                     1,
                                     static_cast<unsigned char>(destination >> 8),
                                     static_cast<unsigned char>(destination & 0xff)};
    return {reinterpret_cast<const char*>(request), sizeof request};
}

// A SOCKS 5 CONNECT to 127.0.0.1:destination through the tunnel: the reply
// code.
Opened openSocks(std::uint16_t tunnel, std::uint16_t destination) {
    Opened opened{connectTo(tunnel), -1, {}};
    const std::string request = socksConnect(destination);
    ::send(opened.socket.get(), request.data(), request.size(), 0);
    const std::string reply = receive(opened.socket.get(), 12);
    if (reply.size() == 12 && reply[0] == 5 && reply[1] == 0) {
        opened.answer = static_cast<unsigned char>(reply[3]);
    }
    return opened;
}

// An HTTP CONNECT to 127.0.0.1:destination through the tunnel: the status,
// and the body when it is not 200.
Opened openHttp(std::uint16_t tunnel, std::uint16_t destination) {
    Opened opened{connectTo(tunnel), -1, {}};
    const std::string authority = "127.0.0.1:" + std::to_string(destination);
    const std::string request =
        "CONNECT " + authority + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
    ::send(opened.socket.get(), request.data(), request.size(), 0);
    std::string head;
    while (!head.ends_with("\r\n\r\n") && head.size() < 8192) {
        const std::string byte = receive(opened.socket.get(), 1); // what follows is the data
        if (byte.empty()) {
            return opened;
        }
        head += byte;
    }
    if (head.starts_with("HTTP/1.1 ") && head.size() > 12) {
        opened.answer = std::stoi(head.substr(9, 3));
    }
    if (opened.answer != 200) {
        opened.body = receive(opened.socket.get(), 8192);
    }
    return opened;
}

using Open = Opened (*)(std::uint16_t, std::uint16_t);

// Sends all of data while reading what comes back, ends its side, and reads
// to the end: what came back.
std::string exchange(int fd, const std::string& data) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string got;
    std::size_t sent = 0;
    bool shut = false;
    char buffer[64 * 1024];
    for (;;) {
        if (sent == data.size() && !shut) {
            ::shutdown(fd, SHUT_WR);
            shut = true;
        }
        pollfd ready{fd, static_cast<short>(POLLIN | (shut ? 0 : POLLOUT)), 0};
        if (::poll(&ready, 1, 20'000) <= 0) {
            return got; // stalled
        }
        if ((ready.revents & POLLOUT) != 0 && !shut) {
            const ssize_t n =
                ::send(fd, data.data() + sent, data.size() - sent, testing::sendFlags);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            }
        }
        if ((ready.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                return got;
            }
            if (n > 0) {
                got.append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
}

std::string patterned(std::size_t size) {
    std::mt19937 random(26);
    std::string bytes(size, '\0');
    std::generate(bytes.begin(), bytes.end(), [&] { return static_cast<char>(random()); });
    return bytes;
}

class TunnelOverLoopback : public ::testing::Test {
  protected:
    void SetUp() override {
        uplink_ = loopbackInterface();
        ASSERT_FALSE(uplink_.empty()) << "the system names no loopback interface";
        // Linux lets any user bind a socket to a device since 5.7; before,
        // SO_BINDTODEVICE needs CAP_NET_RAW.
        const Descriptor probe(::socket(AF_INET, SOCK_STREAM, 0));
        if (const std::string error = bindToInterface(probe.get(), AF_INET, uplink_);
            !error.empty()) {
            GTEST_SKIP() << "cannot bind a socket to " << uplink_ << " as this user: " << error;
        }
        ASSERT_TRUE(echo_.ok());
    }

    [[nodiscard]] TunnelSettings settings(const StandInRelay& relay) const {
        TunnelSettings settings;
        settings.listen = {"127.0.0.1", 0};
        const std::string target = relay.target();
        settings.relay = {"127.0.0.1", static_cast<std::uint16_t>(
                                           std::stoi(target.substr(target.rfind(':') + 1)))};
        settings.relayCaFile = testing::standInRelayCa();
        settings.login = {user, password};
        settings.uplinks = {uplink_};
        settings.warmPerUplink = 0;
        // The stand-in, as squid, cannot be told of a client's end: after it,
        // a second of the relay's silence ends the connection.
        settings.halfClosedQuiet = 1s;
        return settings;
    }

    std::string uplink_;
    LoopbackEcho echo_;
};

// The client ends its side once it has sent all (exchange's SHUT_WR): the
// echo's bytes still come back whole, though the relay closes the tunnel at
// the first sign of that end.
TEST_F(TunnelOverLoopback, CarriesAMegabyteBothWaysOverEachProtocol) {
    StandInRelay relay(RelayAnswer::tunnel, user, password);
    ASSERT_TRUE(relay.ok());
    TunnelSettings withWarm = settings(relay);
    withWarm.warmPerUplink = 2; // as it runs by default
    RunningTunnel tunnel(withWarm);
    ASSERT_TRUE(tunnel.ok()) << tunnel.reason();
    const std::string data = patterned(std::size_t{1} << 20);
    const struct {
        const char* protocol;
        Open open;
        int success;
    } protocols[] = {{"SOCKS 5", openSocks, 0}, {"HTTP CONNECT", openHttp, 200}};
    for (const auto& each : protocols) {
        SCOPED_TRACE(each.protocol);
        Opened opened = each.open(tunnel.port(), echo_.port());
        ASSERT_EQ(opened.answer, each.success) << opened.body;
        const std::string back = exchange(opened.socket.get(), data);
        EXPECT_EQ(back.size(), data.size());
        EXPECT_TRUE(back == data) << "the bytes came back changed";
    }
    const std::uint64_t both = 2 * data.size();
    ASSERT_TRUE(eventually([&] {
        const TunnelStats stats = tunnel.stats();
        return stats.bytesUp == both && stats.bytesDown == both;
    })) << "carried up "
        << tunnel.stats().bytesUp << ", down " << tunnel.stats().bytesDown;
    const TunnelStats stats = tunnel.stats();
    EXPECT_EQ(stats.connectionsServed, 2U);
    ASSERT_EQ(stats.uplinks.size(), 1U);
    EXPECT_EQ(stats.uplinks[0].interface, uplink_);
    EXPECT_EQ(stats.uplinks[0].bytesUp, both);
    EXPECT_EQ(stats.uplinks[0].bytesDown, both);

    const std::string asked = "CONNECT 127.0.0.1:" + std::to_string(echo_.port()) + " HTTP/1.1\r\n";
    const std::vector<std::string> requests = relay.requests();
    ASSERT_EQ(requests.size(), 2U);
    for (const std::string& request : requests) {
        EXPECT_TRUE(request.starts_with(asked)) << request;
    }
    EXPECT_EQ(faultKinds(tunnel.stop()), std::vector<std::string>{});
}

// TLS reads the relay's socket ahead: records it holds, which the socket no
// longer signals, still count as input waiting (else the loop would wait on a
// socket with nothing more to say while the bytes sit read).
TEST_F(TunnelOverLoopback, RelayConnectionSaysWhatTlsReadAhead) {
    StandInRelay relay(RelayAnswer::tunnel, user, password);
    ASSERT_TRUE(relay.ok());
    const std::string target = relay.target();
    auto address = resolveRelay(
        {"127.0.0.1", static_cast<std::uint16_t>(std::stoi(target.substr(target.rfind(':') + 1)))});
    ASSERT_TRUE(std::holds_alternative<RelayAddress>(address));
    auto tls = tlsClientContext(testing::standInRelayCa());
    ASSERT_TRUE(std::holds_alternative<TlsContext>(tls));
    RelayConnection connection(std::get<RelayAddress>(address), std::get<TlsContext>(tls).get(),
                               std::nullopt, false);
    const auto turn = [&](short events) {
        pollfd ready{connection.descriptor(), events, 0};
        ::poll(&ready, 1, 2000);
        return ready.revents;
    };
    while (connection.phase() == RelayConnection::Phase::connecting ||
           connection.phase() == RelayConnection::Phase::handshaking) {
        connection.advance(turn(connection.events()));
    }
    ASSERT_EQ(connection.phase(), RelayConnection::Phase::ready) << connection.error();
    const std::string request =
        relayConnectRequest({"127.0.0.1", echo_.port()}, proxyAuthorization({user, password}));
    ASSERT_EQ(connection.write(request.data(), request.size()), request.size());
    std::array<char, std::size_t{64} * 1024> buffer{};
    std::string answer;
    while (answer.find("\r\n\r\n") == std::string::npos &&
           (connection.hasPending() || turn(POLLIN) != 0)) {
        answer.append(buffer.data(), connection.read(buffer.data(), 1).value_or(0));
    }
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 200")) << answer;
    // Twenty pieces, each echoed and sent on by the relay as a record of
    // its own; all of them in by the time the first is read.
    const std::string piece(1000, 'x');
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(connection.write(piece.data(), piece.size()), piece.size());
        std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(300ms);
    ASSERT_NE(turn(POLLIN), 0);
    std::size_t got = connection.read(buffer.data(), buffer.size()).value_or(0);
    ASSERT_GT(got, 0U);
    ASSERT_LT(got, 20 * piece.size()) << "one read took every record";
    while (got < 20 * piece.size()) {
        SCOPED_TRACE(std::to_string(got) + " bytes read");
        ASSERT_TRUE(connection.hasPending());
        got += connection.read(buffer.data(), buffer.size()).value_or(0);
    }
    EXPECT_FALSE(connection.hasPending());
}

// The tunnel's end of a connected socket: the one in this process whose
// addresses are its own, swapped.
int peerInThisProcess(int fd) {
    sockaddr_storage mine{};
    sockaddr_storage theirs{};
    socklen_t length = sizeof mine;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&mine), &length);
    length = sizeof theirs;
    ::getpeername(fd, reinterpret_cast<sockaddr*>(&theirs), &length);
    rlimit open{};
    ::getrlimit(RLIMIT_NOFILE, &open);
    const int last = static_cast<int>(std::min<rlim_t>(open.rlim_cur, 65536));
    for (int other = 0; other < last; ++other) {
        sockaddr_storage name{};
        sockaddr_storage peer{};
        socklen_t nameLength = sizeof name;
        socklen_t peerLength = sizeof peer;
        if (other != fd &&
            ::getsockname(other, reinterpret_cast<sockaddr*>(&name), &nameLength) == 0 &&
            ::getpeername(other, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 &&
            std::memcmp(&name, &theirs, sizeof(sockaddr_in)) == 0 &&
            std::memcmp(&peer, &mine, sizeof(sockaddr_in)) == 0) {
            return other;
        }
    }
    return -1;
}

// The bytes a socket's kernel holds: received and not yet read, and written
// and not yet taken by the peer.
std::size_t unread(int fd) {
    int count = 0;
    ::ioctl(fd, FIONREAD, &count);
    return static_cast<std::size_t>(count);
}

std::size_t unsent(int fd) {
    int count = 0;
#if defined(SO_NWRITE)
    socklen_t length = sizeof count;
    ::getsockopt(fd, SOL_SOCKET, SO_NWRITE, &count, &length);
#else
    ::ioctl(fd, TIOCOUTQ, &count);
#endif
    return static_cast<std::size_t>(count);
}

// A peer that does not read: the tunnel stops reading the other side once
// it holds its bound. What it holds is what it took from one side less what
// it gave the other, each measured at the sockets and in its figures once
// nothing moves any more.
TEST_F(TunnelOverLoopback, HoldsAtMostItsBoundForAPeerThatDoesNotRead) {
    const struct {
        const char* name;
        RelayAnswer answer;
        bool down; // what is held for the client too, not only for the relay
    } cases[] = {
        // The echo sends everything back: the client's side fills first,
        // then the relay's.
        {"a client that never reads", RelayAnswer::tunnel, true},
        {"a relay that never reads", RelayAnswer::slowReader, false},
        // The client's bytes right behind its request, before the relay
        // has answered: held for it, as much and no more.
        {"a relay that never answers", RelayAnswer::silent, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        StandInRelay relay(each.answer, user, password);
        ASSERT_TRUE(relay.ok());
        RunningTunnel tunnel(settings(relay));
        ASSERT_TRUE(tunnel.ok()) << tunnel.reason();
        Opened opened{connectTo(tunnel.port()), 0, {}};
        if (each.answer == RelayAnswer::silent) {
            const std::string request = socksConnect(echo_.port());
            ASSERT_EQ(::send(opened.socket.get(), request.data(), request.size(), 0),
                      static_cast<ssize_t>(request.size()));
        } else {
            opened = openSocks(tunnel.port(), echo_.port());
        }
        ASSERT_EQ(opened.answer, 0);
        const int client = opened.socket.get();
        // Accepted by the tunnel's thread, which may not have come to it yet.
        int tunnelEnd = -1;
        ASSERT_TRUE(eventually([&] { return (tunnelEnd = peerInThisProcess(client)) >= 0; }, 5s))
            << "the tunnel's end of the client's connection";
        ::fcntl(client, F_SETFL, ::fcntl(client, F_GETFL) | O_NONBLOCK);

        // Writes until nothing moves: neither the client's writes nor the
        // tunnel's figures, over several of its publications.
        const std::string chunk = patterned(std::size_t{64} * 1024);
        std::uint64_t written = 0;
        std::optional<std::pair<std::uint64_t, std::uint64_t>> last;
        int still = 0;
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (still < 8 && std::chrono::steady_clock::now() < deadline &&
               written < (std::uint64_t{256} << 20)) {
            bool wrote = false;
            for (ssize_t n = 0;
                 (n = ::send(client, chunk.data(), chunk.size(), testing::sendFlags)) > 0;) {
                written += static_cast<std::uint64_t>(n);
                wrote = true;
            }
            std::this_thread::sleep_for(100ms);
            const TunnelStats stats = tunnel.stats();
            const std::pair now{stats.bytesUp, stats.bytesDown};
            still = !wrote && last == now ? still + 1 : 0;
            last = now;
        }
        ASSERT_EQ(still, 8) << "the transfer never came to rest (" << written << " bytes written)";

        const TunnelStats stats = tunnel.stats();
        const std::uint64_t takenFromClient = written - unsent(client) - unread(tunnelEnd);
        ASSERT_GE(takenFromClient, stats.bytesUp);
        const std::uint64_t heldUp = takenFromClient - stats.bytesUp;
        EXPECT_LE(heldUp, heldBound);
        EXPECT_GT(heldUp, 0U) << "it holds some: the relay's side is what stopped";
        if (each.down) {
            const std::uint64_t givenToClient = unread(client) + unsent(tunnelEnd);
            ASSERT_GE(stats.bytesDown, givenToClient);
            const std::uint64_t heldDown = stats.bytesDown - givenToClient;
            EXPECT_LE(heldDown, heldBound);
            EXPECT_GT(heldDown, 0U) << "it holds some: the client's side is what stopped";
        }
        EXPECT_EQ(faultKinds(tunnel.stop()), std::vector<std::string>{});
    }
}

// A warm connection the relay has closed meanwhile is seen only when the
// CONNECT goes unanswered: the session tries once more on a new one. A
// cold connection met the relay as it was, so its close is the answer.
TEST_F(TunnelOverLoopback, RetriesAWarmConnectionTheRelayClosedOnce) {
    const struct {
        const char* name;
        int warm;
        int reply;         // SOCKS's
        std::size_t asked; // CONNECTs the relay read
        const char* fault; // the one event, if any
    } cases[] = {
        {"warm", 1, 0, 2, nullptr},
        {"cold", 0, 1, 1, "relay unreachable"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        StandInRelay relay(RelayAnswer::closeFirst, user, password);
        ASSERT_TRUE(relay.ok());
        TunnelSettings withWarm = settings(relay);
        withWarm.warmPerUplink = each.warm;
        RunningTunnel tunnel(withWarm);
        ASSERT_TRUE(tunnel.ok()) << tunnel.reason();
        ASSERT_TRUE(eventually([&] { return tunnel.stats().warmUpstreams == each.warm; }));
        Opened opened = openSocks(tunnel.port(), echo_.port());
        EXPECT_EQ(opened.answer, each.reply);
        if (opened.answer == 0) {
            EXPECT_EQ(exchange(opened.socket.get(), "carried"), "carried");
        }
        EXPECT_EQ(relay.requests().size(), each.asked);
        std::vector<std::string> faults;
        if (each.fault != nullptr) {
            faults.emplace_back(each.fault);
        }
        EXPECT_EQ(faultKinds(tunnel.stop()), faults);
    }
}

// The open connections are counted as they open, as one is retried on a
// second relay connection and as they end: each once, on the whole and on
// its uplink, none once all have ended.
TEST_F(TunnelOverLoopback, CountsEachOpenConnectionOnceUntilItEnds) {
    StandInRelay relay(RelayAnswer::closeFirst, user, password);
    ASSERT_TRUE(relay.ok());
    TunnelSettings withWarm = settings(relay);
    withWarm.warmPerUplink = 1;
    RunningTunnel tunnel(withWarm);
    ASSERT_TRUE(tunnel.ok()) << tunnel.reason();
    ASSERT_TRUE(eventually([&] { return tunnel.stats().warmUpstreams == 1; }));
    const auto counted = [&](int open) {
        return eventually([&] {
            const TunnelStats stats = tunnel.stats();
            return stats.connections == open && stats.uplinks.size() == 1 &&
                   stats.uplinks[0].connections == open;
        });
    };
    const auto said = [&] {
        const TunnelStats stats = tunnel.stats();
        return std::to_string(stats.connections) + " open, " +
               std::to_string(stats.uplinks.empty() ? -1 : stats.uplinks[0].connections) +
               " on the uplink";
    };
    std::vector<Descriptor> clients;
    for (int i = 0; i < 3; ++i) {
        Opened opened = openSocks(tunnel.port(), echo_.port());
        ASSERT_EQ(opened.answer, 0);
        clients.push_back(std::move(opened.socket));
    }
    EXPECT_EQ(relay.requests().size(), 4U) << "the first asked twice: its warm one was closed";
    EXPECT_TRUE(counted(3)) << said();
    clients.erase(clients.begin()); // the retried one ends
    EXPECT_TRUE(counted(2)) << said();
    clients.clear();
    EXPECT_TRUE(counted(0)) << said();
    EXPECT_EQ(faultKinds(tunnel.stop()), std::vector<std::string>{});
}

// What the client is told in its own protocol, and the one event the
// output gets for a SOCKS and an HTTP client meeting the same fault.
TEST_F(TunnelOverLoopback, TellsEachRefusalInTheClientsProtocolWithOneEvent) {
    const struct {
        const char* name;
        RelayAnswer answer;
        int socks;
        int http;
        const char* kind;
        std::function<void(TunnelSettings&)> change;
    } cases[] = {
        {"403", RelayAnswer::forbidden, 2, 403, "destination refused", {}},
        {"407 for a wrong login", RelayAnswer::tunnel, 2, 502, "login refused",
         [](TunnelSettings& s) { s.login.password = "not-" + password; }},
        {"502", RelayAnswer::destinationFailed, 4, 502, "destination failed", {}},
        {"a close before the answer",
         RelayAnswer::closeBeforeAnswer,
         1,
         502,
         "relay unreachable",
         {}},
        {"a certificate of another CA", RelayAnswer::tunnel, 1, 502, "relay untrusted",
         [](TunnelSettings& s) { s.relayCaFile = testing::unrelatedCa(); }},
        {"no answer within the handshake's limit", RelayAnswer::silent, 6, 504, "timed out",
         [](TunnelSettings& s) { s.handshakeLimit = 300ms; }},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        StandInRelay relay(each.answer, user, password);
        ASSERT_TRUE(relay.ok());
        TunnelSettings changed = settings(relay);
        if (each.change) {
            each.change(changed);
        }
        RunningTunnel tunnel(changed);
        ASSERT_TRUE(tunnel.ok()) << tunnel.reason();
        EXPECT_EQ(openSocks(tunnel.port(), echo_.port()).answer, each.socks);
        const Opened http = openHttp(tunnel.port(), echo_.port());
        EXPECT_EQ(http.answer, each.http);
        EXPECT_FALSE(http.body.empty()) << "the refusal says why";
        EXPECT_EQ(http.body.find(password), std::string::npos);
        EXPECT_EQ(faultKinds(tunnel.stop()), std::vector<std::string>{each.kind});
    }
}

// With no client at all, the relay's state is said within 5 s of the start,
// in the figures and as one event; an uplink is up only when the relay
// answers by it, so a closed port puts it out.
TEST_F(TunnelOverLoopback, SaysTheRelaysStateWithinFiveSecondsWithNoClient) {
    const struct {
        const char* name;
        const char* state;
        const char* detail; // how the event's detail begins
        const char* uplink; // its state once probed
        std::function<void(TunnelSettings&)> change;
    } cases[] = {
        {"ready", "ready", "ready: TLS verified and the login accepted", "up", {}},
        {"a certificate of another CA", "untrusted",
         "untrusted: the relay's certificate was refused: ", "up",
         [](TunnelSettings& s) { s.relayCaFile = testing::unrelatedCa(); }},
        {"a wrong password", "login refused", "login refused: the relay refuses the login (407",
         "up", [](TunnelSettings& s) { s.login.password = "not-" + password; }},
        {"a closed port", "unreachable", "unreachable: cannot reach the relay by ", "out", {}},
    };
    testing::LoopbackPort closed(testing::LoopbackPort::Mode::refusing);
    ASSERT_TRUE(closed.ok());
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        StandInRelay relay(RelayAnswer::tunnel, user, password);
        ASSERT_TRUE(relay.ok());
        TunnelSettings changed = settings(relay);
        changed.warmPerUplink = 2; // as it runs by default: they fail as the check does
        if (std::string(each.state) == "unreachable") {
            const std::string& target = closed.target();
            changed.relay.port =
                static_cast<std::uint16_t>(std::stoi(target.substr(target.rfind(':') + 1)));
        }
        if (each.change) {
            each.change(changed);
        }
        RunningTunnel tunnel(changed);
        ASSERT_TRUE(tunnel.ok()) << tunnel.reason();
        EXPECT_TRUE(eventually([&] { return tunnel.stats().relay == each.state; }, 5s))
            << "the relay is " << tunnel.stats().relay;
        EXPECT_TRUE(eventually([&] { return tunnel.stats().uplinks.at(0).state == each.uplink; }))
            << "the uplink is " << tunnel.stats().uplinks.at(0).state;
        std::vector<std::string> said;
        for (const TunnelEvent& event : tunnel.stop()) {
            if (event.kind == TunnelEventKind::relayState) {
                said.push_back(event.detail);
            }
        }
        ASSERT_EQ(said.size(), 1U) << "said once, however many checks and warm connections";
        EXPECT_TRUE(said[0].starts_with(each.detail)) << said[0];
        EXPECT_EQ(said[0].find(password), std::string::npos);
        EXPECT_TRUE(relay.requests().empty()) << "no CONNECT: the check reaches no destination";
    }
}

// A request past its 8 KiB is refused in its protocol, and the connection
// ends cleanly however much more the client sent.
TEST_F(TunnelOverLoopback, RefusesARequestTooLongAndTheClientReadsWhy) {
    StandInRelay relay(RelayAnswer::tunnel, user, password);
    ASSERT_TRUE(relay.ok());
    RunningTunnel tunnel(settings(relay));
    ASSERT_TRUE(tunnel.ok()) << tunnel.reason();
    const Descriptor client = connectTo(tunnel.port());
    const std::string request(9000, 'C');
    ASSERT_EQ(::send(client.get(), request.data(), request.size(), 0),
              static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[1024];
    ssize_t got = 0;
    while ((got = ::recv(client.get(), buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_TRUE(answer.starts_with("HTTP/1.1 400 Bad Request\r\n")) << answer;
    // A clean end: a reset (a close over unread bytes) can cut the answer
    // short of the client.
    EXPECT_EQ(got, 0) << std::strerror(errno);
    EXPECT_TRUE(relay.requests().empty());
}

// The real program's tunnel in a process of its own, so that its memory and
// descriptors are its own and not the test's: started with a descriptor
// limit when one is asked, its JSON lines read as they come.
class TunnelProcess {
  public:
    TunnelProcess(const StandInRelay& relay, const std::string& uplink,
                  std::optional<rlimit> descriptors, const std::vector<std::string>& more = {}) {
        std::vector<std::string> arguments = {CORRIDEX_PROGRAM,
                                              "--tunnel",
                                              "--json",
                                              "--relay",
                                              relay.target(),
                                              "--relay-ca",
                                              testing::standInRelayCa(),
                                              "--relay-user",
                                              user,
                                              "--listen",
                                              "127.0.0.1:0",
                                              "--uplink",
                                              uplink};
        arguments.insert(arguments.end(), more.begin(), more.end());
        std::vector<char*> argv;
        argv.reserve(arguments.size() + 1);
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        std::string secret = "CORRIDEX_RELAY_PASSWORD=" + password;
        char* environment[] = {secret.data(), nullptr};
        int out[2];
        if (::pipe(out) != 0) {
            return;
        }
        // Everything the child needs is made before the fork: the test has
        // threads, and the child may only call what is async-signal-safe.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            for (int fd = 3; fd < 1024; ++fd) {
                ::close(fd);
            }
            if (descriptors) {
                ::setrlimit(RLIMIT_NOFILE, &*descriptors);
            }
            ::execve(argv[0], argv.data(), environment);
            ::_exit(127);
        }
        ::close(out[1]);
        out_.reset(out[0]);
        ::fcntl(out_.get(), F_SETFL, ::fcntl(out_.get(), F_GETFL) | O_NONBLOCK);
    }
    ~TunnelProcess() { end(); }
    TunnelProcess(const TunnelProcess&) = delete;
    TunnelProcess& operator=(const TunnelProcess&) = delete;

    [[nodiscard]] pid_t pid() const { return pid_; }
    [[nodiscard]] std::uint16_t port() const { return port_; }

    // Reads the lines until an event of kind has come whose detail holds
    // text, for at most limit; whether it came.
    bool waitFor(const std::string& kind, const std::string& text = {},
                 std::chrono::milliseconds limit = 20s) {
        return eventually([&] { return read(), said(kind, text) > 0; }, limit);
    }
    // Of the events read so far, those of kind whose detail holds text.
    [[nodiscard]] int said(const std::string& kind, const std::string& text = {}) const {
        return static_cast<int>(std::count_if(events_.begin(), events_.end(), [&](const auto& e) {
            return e.first == kind && e.second.find(text) != std::string::npos;
        }));
    }
    // The open connections its last line counted.
    [[nodiscard]] int connections() const { return connections_; }
    [[nodiscard]] const std::vector<std::pair<std::string, std::string>>& events() const {
        return events_;
    }
    void read() {
        char buffer[4096];
        for (ssize_t got = 0; (got = ::read(out_.get(), buffer, sizeof buffer)) > 0;) {
            pending_.append(buffer, static_cast<std::size_t>(got));
        }
        for (std::size_t end = 0; (end = pending_.find('\n')) != std::string::npos;) {
            const auto line = nlohmann::json::parse(pending_.substr(0, end), nullptr, false);
            pending_.erase(0, end + 1);
            if (line.is_discarded()) {
                continue;
            }
            const std::string listen = line.value("listen", "");
            if (port_ == 0 && listen.rfind(':') != std::string::npos) {
                port_ = static_cast<std::uint16_t>(std::stoi(listen.substr(listen.rfind(':') + 1)));
            }
            if (line.contains("totals")) {
                connections_ = line["totals"].value("connections", -1);
            }
            for (const auto& event : line["events"]) {
                events_.emplace_back(event["event"], event["detail"]);
            }
        }
    }
    // Its peak resident memory so far, in KiB (Linux's VmHWM); nothing where
    // the system does not say.
    [[nodiscard]] std::optional<long> peakKiB() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("VmHWM:")) {
                return std::stol(line.substr(6));
            }
        }
        return std::nullopt;
    }
    // The CPU it has used so far, in seconds (Linux's /proc/PID/stat); for
    // the record, never asserted.
    [[nodiscard]] std::optional<double> cpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
        std::string text;
        std::getline(stat, text);
        std::istringstream fields(text.substr(text.rfind(')') + 2));
        std::string field;
        long ticks = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i >= 14) { // utime, stime
                ticks += std::stol(field);
            }
        }
        return stat ? std::optional<double>(static_cast<double>(ticks) /
                                            static_cast<double>(::sysconf(_SC_CLK_TCK)))
                    : std::nullopt;
    }
    // SIGTERM, then its status; the lines it wrote until then are read.
    int stop() {
        const int status = end();
        read();
        return status;
    }

  private:
    int end() noexcept {
        if (pid_ <= 0) {
            return -1;
        }
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

    pid_t pid_ = -1;
    Descriptor out_;
    std::string pending_;
    std::uint16_t port_ = 0;
    int connections_ = -1;
    std::vector<std::pair<std::string, std::string>> events_;
};

// Sends to each client what more gives it, as fast as the tunnel takes it,
// until each has sent limit or been closed, or the time is up.
void flood(std::vector<Descriptor>& clients, std::size_t limit, std::chrono::seconds time) {
    const std::string chunk = patterned(std::size_t{64} * 1024);
    std::vector<std::size_t> sent(clients.size(), 0);
    const auto deadline = std::chrono::steady_clock::now() + time;
    for (auto& client : clients) {
        ::fcntl(client.get(), F_SETFL, ::fcntl(client.get(), F_GETFL) | O_NONBLOCK);
    }
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<pollfd> ready;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < clients.size(); ++i) {
            if (clients[i].get() >= 0 && sent[i] < limit) {
                ready.push_back({clients[i].get(), POLLOUT, 0});
                which.push_back(i);
            }
        }
        if (ready.empty()) {
            return;
        }
        ::poll(ready.data(), ready.size(), 100);
        for (std::size_t k = 0; k < ready.size(); ++k) {
            if (ready[k].revents == 0) {
                continue;
            }
            const std::size_t i = which[k];
            const ssize_t n = ::send(clients[i].get(), chunk.data(),
                                     std::min(chunk.size(), limit - sent[i]), testing::sendFlags);
            if (n > 0) {
                sent[i] += static_cast<std::size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                clients[i].reset(); // the tunnel ended it
            }
        }
    }
}

class TunnelProgramOverLoopback : public TunnelOverLoopback {
  protected:
    // A megabyte to the echo and back through the program's tunnel.
    void expectADownload(TunnelProcess& tunnel) {
        Opened opened = openSocks(tunnel.port(), echo_.port());
        ASSERT_EQ(opened.answer, 0);
        const std::string data = patterned(std::size_t{1} << 20);
        EXPECT_TRUE(exchange(opened.socket.get(), data) == data) << "the bytes came back changed";
    }
};

// Clients that send without end before their request is whole are read no
// further than the request's 8 KiB (then refused and closed): one flooding
// for seconds and 300 sending 4 MiB each raise the program's peak by less
// than 64 MiB, and it carries a download after.
TEST_F(TunnelProgramOverLoopback, FloodingClientsRaiseItsPeakLittle) {
    StandInRelay relay(RelayAnswer::tunnel, user, password);
    ASSERT_TRUE(relay.ok());
    TunnelProcess tunnel(relay, uplink_, std::nullopt);
    ASSERT_TRUE(tunnel.waitFor("listening")) << "the program did not start";
    expectADownload(tunnel);
    const std::optional<long> before = tunnel.peakKiB();
    if (!before) {
        GTEST_SKIP() << "this system shows no other process's peak memory (/proc/PID/status)";
    }
    const struct {
        const char* name;
        std::size_t clients;
        std::size_t each; // bytes after "CONNECT "
        std::chrono::seconds time;
    } cases[] = {
        {"one client without end", 1, std::size_t{1} << 40, 3s},
        {"300 clients, 4 MiB each", 300, std::size_t{4} << 20, 20s},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        std::vector<Descriptor> clients;
        for (std::size_t i = 0; i < each.clients; ++i) {
            clients.push_back(connectTo(tunnel.port()));
            ASSERT_GE(clients.back().get(), 0);
            ASSERT_EQ(::send(clients.back().get(), "CONNECT ", 8, 0), 8);
        }
        flood(clients, each.each, each.time);
        const long raised = *tunnel.peakKiB() - *before;
        EXPECT_LT(raised, 64 * 1024) << "KiB over the peak before";
        std::cout << each.name << ": the peak rose by " << raised << " KiB\n";
    }
    expectADownload(tunnel);
    EXPECT_EQ(tunnel.said("uplink out"), 0);
    EXPECT_EQ(tunnel.stop(), 0);
}

// 100 clients that connect and say nothing, with the program's descriptors
// at 64: set so at its start, its connection limit is cut to fit, said
// once; lowered while it runs, the listener rests, said once, and its end
// tells how many accepts failed, a few a second rather than a spinning
// loop's thousands. Either way the health probes put no uplink out, and a
// download works once the clients have gone.
TEST_F(TunnelProgramOverLoopback, StalledClientsAtADescriptorLimitPutNoUplinkOut) {
    constexpr rlim_t tight = 64;
    const struct {
        const char* name;
        bool atStart;
    } cases[] = {{"at its start", true}, {"lowered while it runs", false}};
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
#if !defined(__linux__)
        if (!each.atStart) {
            std::cout << "skipped: lowering another process's limit is Linux's prlimit(2)\n";
            continue;
        }
#endif
        StandInRelay relay(RelayAnswer::tunnel, user, password);
        ASSERT_TRUE(relay.ok());
        TunnelProcess tunnel(relay, uplink_,
                             each.atStart ? std::optional<rlimit>({tight, tight}) : std::nullopt);
        ASSERT_TRUE(tunnel.waitFor("listening")) << "the program did not start";
#if defined(__linux__)
        if (!each.atStart) {
            const rlimit limit{tight, tight};
            ASSERT_EQ(::prlimit(tunnel.pid(), RLIMIT_NOFILE, &limit, nullptr), 0)
                << std::strerror(errno);
        }
#endif
        const auto started = std::chrono::steady_clock::now();
        const std::optional<double> cpuBefore = tunnel.cpuSeconds();
        std::vector<Descriptor> clients;
        for (int i = 0; i < 100; ++i) {
            clients.push_back(connectTo(tunnel.port()));
            ASSERT_GE(clients.back().get(), 0) << "the backlog holds them";
        }
        // Past a round of health probes (every 5 s), within the 10 s a
        // request may take.
        std::this_thread::sleep_for(6500ms);
        if (const std::optional<double> cpuAfter = tunnel.cpuSeconds(); cpuBefore && cpuAfter) {
            std::cout << "CPU over the 6.5 s of 100 stalled clients, " << each.name << ": "
                      << *cpuAfter - *cpuBefore << " s\n";
        }
        tunnel.read();
        EXPECT_EQ(tunnel.said("uplink out"), 0);
        EXPECT_EQ(tunnel.said("relay state", "unreachable"), 0);
        if (each.atStart) {
            EXPECT_EQ(tunnel.said("descriptor limit", "--max-connections 1024 cut to"), 1);
            EXPECT_EQ(tunnel.said("descriptor limit", "cannot accept"), 0);
            EXPECT_GE(tunnel.said("connection limit"), 1);
        } else {
            EXPECT_EQ(tunnel.said("descriptor limit", "cannot accept a client"), 1);
        }
        clients.clear();
        if (!each.atStart) {
            ASSERT_TRUE(tunnel.waitFor("descriptor limit", "accepting again"));
            const auto short_for = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            for (const auto& [kind, detail] : tunnel.events()) {
                if (detail.starts_with("accepting again after ")) {
                    const long failed = std::stol(detail.substr(22));
                    // 250 ms of rest after each.
                    EXPECT_LE(failed, short_for.count() / 250 + 2) << detail;
                    std::cout << detail << "\n";
                }
            }
        }
        // Gone for the tunnel too, before a new client comes.
        ASSERT_TRUE(eventually([&] { return tunnel.read(), tunnel.connections() == 0; }));
        expectADownload(tunnel);
        EXPECT_EQ(tunnel.said("uplink out"), 0);
        EXPECT_EQ(tunnel.stop(), 0);
    }
}

// Started with a soft limit under its hard one, it takes the hard one: the
// connection limit is cut to what 256 descriptors hold, not 64.
TEST_F(TunnelProgramOverLoopback, RaisesItsSoftDescriptorLimitToTheHardOne) {
    StandInRelay relay(RelayAnswer::tunnel, user, password);
    ASSERT_TRUE(relay.ok());
    TunnelProcess tunnel(relay, uplink_, rlimit{64, 256});
    ASSERT_TRUE(tunnel.waitFor("listening")) << "the program did not start";
    ASSERT_TRUE(tunnel.waitFor("descriptor limit", "may open 256 descriptors"));
    expectADownload(tunnel);
    EXPECT_EQ(tunnel.stop(), 0);
}

#if defined(__linux__)
// A client accepted with the process's last descriptor: its relay
// connection cannot be opened, and that is what the client and the output
// are told, not that the relay cannot be reached.
TEST_F(TunnelProgramOverLoopback, ARelayConnectionWithoutADescriptorIsSaidAsSuch) {
    StandInRelay relay(RelayAnswer::tunnel, user, password);
    ASSERT_TRUE(relay.ok());
    TunnelProcess tunnel(relay, uplink_, std::nullopt, {"--warm", "0"});
    ASSERT_TRUE(tunnel.waitFor("listening")) << "the program did not start";
    // A health probe's socket may be open this moment: the listener then
    // waits for it, and the client still takes the last one.
    // The limit bounds a descriptor's number: below it, one number is left.
    std::set<int> open;
    for (const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(tunnel.pid()) + "/fd")) {
        open.insert(std::stoi(entry.path().filename().string()));
    }
    int free = 0;
    for (int seen = 0; seen < 2; ++free) {
        seen += open.contains(free) ? 0 : 1;
    }
    const rlimit limit{static_cast<rlim_t>(free - 1), static_cast<rlim_t>(free - 1)};
    ASSERT_EQ(::prlimit(tunnel.pid(), RLIMIT_NOFILE, &limit, nullptr), 0) << std::strerror(errno);
    EXPECT_EQ(openSocks(tunnel.port(), echo_.port()).answer, 1); // general failure
    ASSERT_TRUE(tunnel.waitFor("descriptor limit", "no descriptor for a connection to the relay"));
    EXPECT_EQ(tunnel.said("relay unreachable"), 0);
    EXPECT_EQ(tunnel.said("relay state", "unreachable"), 0);
    EXPECT_EQ(tunnel.said("uplink out"), 0);
    EXPECT_EQ(tunnel.stop(), 0);
}
#endif

// A request, the client's first bytes and its end in one send (as
// `printf … | nc -N` does): the request is served and the relay's answer
// reaches the client, whole and then ended when the relay ends cleanly,
// broken off by a reset when it aborts.
TEST_F(TunnelOverLoopback, ServesARequestSentWithItsEndAndTellsTheRelaysEndFromItsAbort) {
    const std::string get = "GET / HTTP/1.0\r\n\r\n";
    const std::string socksRequest = "\x05\x01\x00\x05\x01\x00\x01\x7f\x00\x00\x01\x00\x50"s;
    const std::string& answer = testing::standInAnswer();
    const struct {
        const char* name;
        RelayAnswer relayAnswer;
        std::string request;
        std::string replies; // before the relay's bytes
        std::string carried; // what the client gets after them
        bool reset;
    } cases[] = {
        {"SOCKS, a clean end", RelayAnswer::endCleanly, socksRequest + get,
         "\x05\x00\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00"s, answer, false},
        {"HTTP, a clean end", RelayAnswer::endCleanly,
         "CONNECT 127.0.0.1:80 HTTP/1.1\r\nHost: 127.0.0.1:80\r\n\r\n" + get,
         "HTTP/1.1 200 Connection established\r\n\r\n", answer, false},
        {"SOCKS, an abort", RelayAnswer::abortMidTransfer, socksRequest + get,
         "\x05\x00\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00"s, answer.substr(0, answer.size() / 2),
         true},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        StandInRelay relay(each.relayAnswer, user, password);
        ASSERT_TRUE(relay.ok());
        TunnelSettings changed = settings(relay);
        changed.halfClosedQuiet = 20s; // the relay's end must be what ends it
        RunningTunnel tunnel(changed);
        ASSERT_TRUE(tunnel.ok()) << tunnel.reason();
        const Descriptor client = sentWhole(tunnel.port(), each.request);
        ::shutdown(client.get(), SHUT_WR);
        std::string got;
        char buffer[16 * 1024];
        ssize_t n = 0;
        while ((n = ::recv(client.get(), buffer, sizeof buffer, 0)) > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
        }
        const int error = n < 0 ? errno : 0;
        ASSERT_TRUE(got.starts_with(each.replies)) << got.substr(0, 80);
        if (each.reset) {
            EXPECT_EQ(error, ECONNRESET) << "the abort reaches the client as a reset, not an end";
            EXPECT_LE(got.size(), each.replies.size() + each.carried.size());
        } else {
            EXPECT_EQ(n, 0) << std::strerror(error);
            EXPECT_EQ(got.size(), each.replies.size() + each.carried.size());
            EXPECT_TRUE(got.substr(each.replies.size()) == each.carried) << "the answer whole";
        }
        ASSERT_EQ(relay.requests().size(), 1U);
        EXPECT_EQ(faultKinds(tunnel.stop()), std::vector<std::string>{});
    }
}

// What it does not serve, each answered in the client's own protocol (a
// request that never comes whole, at the limit), and the line the output
// gets, if any; bare LF line ends are served.
TEST_F(TunnelOverLoopback, AnswersWhatItDoesNotServeInTheClientsProtocol) {
    StandInRelay relay(RelayAnswer::tunnel, user, password);
    ASSERT_TRUE(relay.ok());
    TunnelSettings changed = settings(relay);
    changed.handshakeLimit = 300ms;
    RunningTunnel tunnel(changed);
    ASSERT_TRUE(tunnel.ok()) << tunnel.reason();
    const std::string echo = "127.0.0.1:" + std::to_string(echo_.port());
    const struct {
        const char* name;
        std::string request;
        std::string reply; // how it begins
    } cases[] = {
        {"a greeting cut short, at the limit", "\x05\x02\x00"s, "\x05\xff"s},
        {"SOCKS UDP ASSOCIATE", "\x05\x01\x00\x05\x03\x00\x01\x00\x00\x00\x00\x00\x00"s,
         "\x05\x00\x05\x07"s},
        {"SOCKS 4", "\x04\x01\x00\x50\x7f\x00\x00\x01\x00"s, "\x00\x5b"s},
        {"HTTP CONNECT with bare LF line ends", "CONNECT " + echo + " HTTP/1.1\n\n",
         "HTTP/1.1 200 "},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Descriptor client = sentWhole(tunnel.port(), each.request);
        EXPECT_EQ(receive(client.get(), each.reply.size()), each.reply);
    }
    std::vector<std::string> said;
    for (const TunnelEvent& event : tunnel.stop()) {
        if (event.kind != TunnelEventKind::listening && event.kind != TunnelEventKind::stopped &&
            event.kind != TunnelEventKind::relayState) {
            said.push_back(std::string(tunnelEventName(event.kind)) + ": " + event.detail);
        }
    }
    EXPECT_EQ(said, (std::vector<std::string>{
                        "timed out: the request took longer than 300 ms",
                        "bad request: SOCKS UDP ASSOCIATE refused: the tunnel carries TCP alone "
                        "(CONNECT), no UDP",
                    }));
}

// With a local login set, a client carries bytes only once it gives it:
// SOCKS 5 by RFC 1929, HTTP by Proxy-Authorization; without it, its
// protocol's refusal and nothing asked of the relay.
TEST_F(TunnelOverLoopback, AsksLocalClientsForTheLocalLoginWhenSet) {
    StandInRelay relay(RelayAnswer::tunnel, user, password);
    ASSERT_TRUE(relay.ok());
    TunnelSettings changed = settings(relay);
    changed.localLogin = RelayLogin{"guest", "local-secret"};
    RunningTunnel tunnel(changed);
    ASSERT_TRUE(tunnel.ok()) << tunnel.reason();
    const std::string port = {static_cast<char>(echo_.port() >> 8),
                              static_cast<char>(echo_.port() & 0xff)};
    const std::string socks = "\x05\x01\x00\x01\x7f\x00\x00\x01"s + port;
    const std::string connect =
        "CONNECT 127.0.0.1:" + std::to_string(echo_.port()) + " HTTP/1.1\r\n";
    const struct {
        const char* name;
        std::string request;
        std::string reply; // all of it, or how it begins
        bool carries;
    } cases[] = {
        {"SOCKS, the login right", "\x05\x01\x02\x01\x05guest\x0clocal-secret"s + socks,
         "\x05\x02\x01\x00\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00"s, true},
        {"SOCKS, the login wrong", "\x05\x01\x02\x01\x05guest\x0clocal-secreX"s + socks,
         "\x05\x02\x01\x01"s, false},
        {"SOCKS, none offered", "\x05\x01\x00"s + socks, "\x05\xff"s, false},
        // base64("guest:local-secret")
        {"HTTP, the login right",
         connect + "Proxy-Authorization: Basic Z3Vlc3Q6bG9jYWwtc2VjcmV0\r\n\r\n",
         "HTTP/1.1 200 Connection established\r\n\r\n", true},
        {"HTTP, none given", connect + "\r\n", "HTTP/1.1 407 Proxy Authentication Required\r\n",
         false},
    };
    std::size_t carried = 0;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const Descriptor client = sentWhole(tunnel.port(), each.request);
        EXPECT_EQ(receive(client.get(), each.reply.size()), each.reply);
        if (each.carries) {
            ++carried;
            EXPECT_EQ(exchange(client.get(), "carried"), "carried");
        }
    }
    EXPECT_EQ(relay.requests().size(), carried) << "the relay is asked for logged-in clients alone";
    tunnel.stop();
}

// An uplink at its data cap takes no new connection, the connection that
// crossed it finishing whole; a tunnel started again over the same record
// is still at it.
TEST_F(TunnelOverLoopback, AnUplinkAtItsCapTakesNoNewConnectionAcrossARestart) {
    StandInRelay relay(RelayAnswer::tunnel, user, password);
    ASSERT_TRUE(relay.ok());
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("cdx-cap-" + std::to_string(::getpid()));
    TunnelSettings capped = settings(relay);
    capped.caps = {{uplink_, 1'000'000}};
    capped.capRecord = (folder / "data-caps").string();
    const std::string data = patterned(600'000);
    {
        RunningTunnel tunnel(capped);
        ASSERT_TRUE(tunnel.ok()) << tunnel.reason();
        Opened opened = openSocks(tunnel.port(), echo_.port());
        ASSERT_EQ(opened.answer, 0);
        EXPECT_TRUE(exchange(opened.socket.get(), data) == data) << "the crossing one is whole";
        ASSERT_TRUE(eventually([&] { return tunnel.stats().uplinks[0].usedBytes >= 1'200'000U; }));
        EXPECT_EQ(tunnel.stats().uplinks[0].capBytes, 1'000'000U);
        EXPECT_EQ(openSocks(tunnel.port(), echo_.port()).answer, 1);
        const Opened http = openHttp(tunnel.port(), echo_.port());
        EXPECT_EQ(http.answer, 502);
        EXPECT_NE(http.body.find("at its data cap"), std::string::npos) << http.body;
        const std::vector<std::string> kinds = faultKinds(tunnel.stop());
        EXPECT_NE(std::find(kinds.begin(), kinds.end(), "cap reached"), kinds.end());
    }
    RunningTunnel again(capped);
    ASSERT_TRUE(again.ok()) << again.reason();
    EXPECT_EQ(openSocks(again.port(), echo_.port()).answer, 1);
    EXPECT_GE(again.stats().uplinks[0].usedBytes, 1'200'000U);
    again.stop();
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace corridex
