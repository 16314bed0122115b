#include "tunnel/tunnel.h"

#include "system/descriptor.h"
#include "system/host_resolution.h"
#include "system/interface_addresses.h"
#include "system/socket_address.h"
#include "tunnel/mptcp_endpoints.h"
#include "tunnel/mptcp_info.h"
#include "tunnel/relay_connection.h"
#include "tunnel/relay_health_probe.h"
#include "tunnel/tls_client.h"
#include "tunnel/tunnel_session.h"
#include "tunnel/uplink_choice.h"
#include "tunnel/uplink_health.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>

namespace corridex {

using Clock = std::chrono::steady_clock;

const char* tunnelModeName(TunnelMode mode) {
    return mode == TunnelMode::mptcp ? "mptcp" : "spread";
}

namespace {

// An uplink's addresses of one family (IPv6: not link-local).
std::vector<sockaddr_storage> uplinkAddresses(const std::string& interface, int family) {
    std::vector<sockaddr_storage> found;
    for (const InterfaceAddress& each : interfaceAddresses()) {
        if (each.interface != interface || each.address.ss_family != family ||
            (family == AF_INET6 &&
             IN6_IS_ADDR_LINKLOCAL(
                 &reinterpret_cast<const sockaddr_in6&>(each.address).sin6_addr))) {
            continue;
        }
        found.push_back(each.address);
    }
    return found;
}

// Resolved once, at the start: the health probes and every connection
// connect there.
ValueOrReason<RelayAddress> resolveRelay(const Destination& relay) {
    auto resolved = resolveHostPort(relay);
    if (const auto* reason = std::get_if<Reason>(&resolved)) {
        return Reason{"cannot use the relay '" + authorityOf(relay) + "': " + reason->message};
    }
    const auto& found = std::get<ResolvedAddress>(resolved);
    return RelayAddress{relay.host, found.address, found.length};
}

ValueOrReason<Descriptor> listenOn(const Destination& listen) {
    if (!isLoopbackHost(listen.host)) {
        return Reason{"--listen " + authorityOf(listen) +
                      " is not a loopback address: the tunnel listens on 127.0.0.1 or ::1 "
                      "alone, so that it is never an open proxy"};
    }
    sockaddr_storage address{};
    socklen_t length = 0;
    const bool v6 = listen.host.find(':') != std::string::npos;
    if (v6) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(address);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(listen.port);
        ::inet_pton(AF_INET6, listen.host.c_str(), &in6.sin6_addr);
        length = sizeof in6;
    } else {
        auto& in4 = reinterpret_cast<sockaddr_in&>(address);
        in4.sin_family = AF_INET;
        in4.sin_port = htons(listen.port);
        ::inet_pton(AF_INET, listen.host.c_str(), &in4.sin_addr);
        length = sizeof in4;
    }
    Descriptor socket(::socket(address.ss_family, SOCK_STREAM, 0));
    const int on = 1;
    if (socket.get() < 0 || !setNonBlockingCloseOnExec(socket.get()) ||
        ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        ::listen(socket.get(), 512) != 0) {
        return Reason{"cannot listen on " + authorityOf(listen) + ": " + std::strerror(errno)};
    }
    return socket;
}

// Each uplink's probe to the relay is given up after this long. Probes start
// this much less than the health interval apart, so that an uplink that goes
// quiet is out within one interval.
constexpr std::chrono::milliseconds healthProbeTimeout{1000};

// How often the loop refreshes the figures others read: a few times between
// two reports of a second, so that none is more than a quarter behind.
constexpr std::chrono::milliseconds publishEvery{250};

} // namespace

struct Tunnel::State {
    struct UplinkSlot {
        std::string interface;
        std::vector<sockaddr_storage> addresses;
        UplinkHealth health;
        RelayHealthProbe probe;
        bool backup = false; // MPTCP mode: its endpoint is marked backup
        std::uint64_t up = 0;
        std::uint64_t down = 0;
    };
    struct Pool {
        std::vector<std::unique_ptr<RelayConnection>> connections;
        Clock::time_point retryAt{};
    };

    TunnelSettings settings;
    CommandRunner runner;
    RelayAddress relay;
    TlsContext tls;
    Descriptor listener;
    std::string listening;
    std::string connectHeader; // Proxy-Authorization
    std::vector<UplinkSlot> uplinks;
    std::vector<Pool> pools; // per uplink in spread mode, one in MPTCP mode
    std::vector<std::unique_ptr<TunnelSession>> sessions;
    Clock::time_point lastLocal{};
    Clock::time_point published{};
    Clock::time_point lastRefusal{};
    std::string lastFailure;
    Clock::time_point lastFailureAt{};
    bool saidFallback = false;
    std::uint64_t served = 0;
    std::uint64_t totalUp = 0;
    std::uint64_t totalDown = 0;

    Clock::time_point nextProbe{};
    std::optional<MptcpEndpoints> endpoints; // MPTCP mode

    mutable std::mutex mutex; // guards what follows: read by other threads
    TunnelStats stats;
    std::vector<TunnelEvent> events;

    [[nodiscard]] bool mptcp() const { return settings.mode == TunnelMode::mptcp; }

    void say(TunnelEvent event) {
        const std::lock_guard lock(mutex);
        if (events.size() < 1000) {
            events.push_back(std::move(event));
        }
    }

    void uplinkProbed(std::size_t index, std::optional<double> roundTripMs);
    void markBackupUplinks();
    void startEndpoints();
    void serve(const Cancellation& stop);
    void accept(Clock::time_point now);
    void assignRelay(TunnelSession& session, bool cold);
    std::unique_ptr<RelayConnection> takeWarm(std::size_t pool);
    void replenish(Clock::time_point now);
    void stepSession(TunnelSession& session, Clock::time_point now);
    void noteFallback(const RelayConnection& connection);
    void noteFailure(const TunnelSession& session, Clock::time_point now);
    void publish(Clock::time_point now);
};

void Tunnel::State::uplinkProbed(std::size_t index, std::optional<double> roundTripMs) {
    UplinkSlot& uplink = uplinks[index];
    const UplinkHealth::Change change = uplink.health.observe(roundTripMs);
    if (change == UplinkHealth::Change::cameBack) {
        say({"uplink back", uplink.interface,
             "the relay answers by " + uplink.interface + " again"});
    } else if (change == UplinkHealth::Change::wentOut) {
        std::string detail = "no answer from the relay by " + uplink.interface;
        if (!mptcp()) {
            // Its connections are cut off: ended now rather than left to
            // time out, so that their clients can try again at once.
            int ended = 0;
            for (auto& session : sessions) {
                if (session->uplink == static_cast<int>(index) &&
                    session->phase() != TunnelSession::Phase::done) {
                    session->end();
                    ++ended;
                }
            }
            pools[index].connections.clear();
            detail += "; it takes no new connections, and the " + std::to_string(ended) +
                      (ended == 1 ? " connection" : " connections") + " on it ended";
        }
        say({"uplink out", uplink.interface, detail});
    }
}

void Tunnel::State::markBackupUplinks() {
    double best = 1e9;
    for (const UplinkSlot& uplink : uplinks) {
        if (uplink.health.takesConnections() && uplink.health.roundTripMs()) {
            best = std::min(best, *uplink.health.roundTripMs());
        }
    }
    bool changed = false;
    for (UplinkSlot& uplink : uplinks) {
        const bool backup = wantsBackup(uplink.health, best);
        if (backup != uplink.backup) {
            uplink.backup = backup;
            changed = true;
            for (TunnelEvent& event : endpoints->markBackup(uplink.interface, backup)) {
                say(std::move(event));
            }
        }
    }
    // A warm connection may have joined its subflows before the change (a
    // join still under way gets no MP_PRIO): new ones join with the new
    // flags.
    if (changed) {
        for (Pool& pool : pools) {
            pool.connections.clear();
        }
    }
}

void Tunnel::State::startEndpoints() {
    endpoints.emplace(runner, ipCommandPath());
    std::vector<EndpointUplink> wanted;
    for (const UplinkSlot& uplink : uplinks) {
        if (!uplink.addresses.empty()) {
            wanted.push_back({uplink.interface, addressText(uplink.addresses.front())});
        }
    }
    for (TunnelEvent& event : endpoints->setUp(wanted)) {
        say(std::move(event));
    }
}

std::unique_ptr<RelayConnection> Tunnel::State::takeWarm(std::size_t pool) {
    auto& connections = pools[pool].connections;
    for (auto it = connections.begin(); it != connections.end(); ++it) {
        if ((*it)->phase() != RelayConnection::Phase::ready) {
            continue;
        }
        std::unique_ptr<RelayConnection> taken = std::move(*it);
        connections.erase(it);
        return taken;
    }
    return nullptr;
}

void Tunnel::State::assignRelay(TunnelSession& session, bool cold) {
    std::size_t pool = 0;
    if (!mptcp()) {
        std::vector<UplinkLoad> loads(uplinks.size());
        for (std::size_t i = 0; i < uplinks.size(); ++i) {
            loads[i].takesConnections = uplinks[i].health.takesConnections();
            loads[i].roundTripMs = uplinks[i].health.roundTripMs();
        }
        for (const auto& other : sessions) {
            if (other->uplink >= 0 && other->phase() != TunnelSession::Phase::done) {
                ++loads[static_cast<std::size_t>(other->uplink)].connections;
            }
        }
        const auto chosen = chooseUplink(loads);
        if (!chosen) {
            session.refuse(TunnelFailure::relayUnreachable,
                           "no uplink reaches the relay now (every one is out)");
            return;
        }
        pool = *chosen;
    }
    std::unique_ptr<RelayConnection> relayConnection = cold ? nullptr : takeWarm(pool);
    const bool warm = relayConnection != nullptr;
    if (!relayConnection) {
        relayConnection = std::make_unique<RelayConnection>(
            relay, tls.get(),
            mptcp() ? std::nullopt : std::optional<std::string>(uplinks[pool].interface), mptcp());
    }
    session.uplink = mptcp() ? -1 : static_cast<int>(pool);
    session.useRelay(std::move(relayConnection), warm,
                     relayConnectRequest(session.destination(), connectHeader));
}

void Tunnel::State::replenish(Clock::time_point now) {
    const bool active = now - lastLocal < settings.warmIdle;
    for (std::size_t i = 0; i < pools.size(); ++i) {
        Pool& pool = pools[i];
        auto& connections = pool.connections;
        const bool failed = std::any_of(connections.begin(), connections.end(), [](const auto& c) {
            return c->phase() == RelayConnection::Phase::failed;
        });
        if (failed) {
            // Tried again once a health interval, not in a loop.
            pool.retryAt = now + settings.healthInterval;
        }
        // One that cannot finish its handshake in time (a relay gone quiet)
        // is given up as one that failed.
        const auto late = [&](const auto& c) {
            return c->phase() != RelayConnection::Phase::ready &&
                   now - c->startedAt() > settings.handshakeLimit;
        };
        if (std::any_of(connections.begin(), connections.end(), late)) {
            pool.retryAt = now + settings.healthInterval;
        }
        std::erase_if(connections, [&](const auto& c) {
            return c->phase() == RelayConnection::Phase::failed || late(c);
        });
        const bool usable = mptcp() || uplinks[i].health.takesConnections();
        const std::size_t wanted =
            active && usable ? static_cast<std::size_t>(std::max(0, settings.warmPerUplink)) : 0;
        if (connections.size() > wanted) {
            connections.resize(wanted); // idle for long: closed
        }
        while (connections.size() < wanted && now >= pool.retryAt) {
            connections.push_back(std::make_unique<RelayConnection>(
                relay, tls.get(),
                mptcp() ? std::nullopt : std::optional<std::string>(uplinks[i].interface),
                mptcp()));
        }
    }
}

void Tunnel::State::accept(Clock::time_point now) {
    for (;;) {
        Descriptor client(::accept(listener.get(), nullptr, nullptr));
        if (client.get() < 0) {
            return;
        }
        if (static_cast<int>(sessions.size()) >= settings.maxConnections) {
            if (now - lastRefusal > std::chrono::seconds(1)) {
                lastRefusal = now;
                say({"connection limit",
                     {},
                     "a connection was refused: " + std::to_string(settings.maxConnections) +
                         " are open, the most allowed"});
            }
            continue;
        }
        if (!setNonBlockingCloseOnExec(client.get())) {
            continue;
        }
        const int on = 1;
        ::setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
#if defined(SO_NOSIGPIPE)
        ::setsockopt(client.get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on);
#endif
        lastLocal = now;
        ++served;
        sessions.push_back(
            std::make_unique<TunnelSession>(std::move(client), now + settings.handshakeLimit));
    }
}

void Tunnel::State::noteFailure(const TunnelSession& session, Clock::time_point now) {
    const auto& failure = session.failure();
    if (!failure) {
        return;
    }
    const std::string kind = failureName(failure->first);
    // Many clients meeting the same fault at once make one line.
    const std::string text = kind + failure->second;
    if (text == lastFailure && now - lastFailureAt < std::chrono::seconds(5)) {
        return;
    }
    lastFailure = text;
    lastFailureAt = now;
    const std::string by =
        session.uplink >= 0 ? uplinks[static_cast<std::size_t>(session.uplink)].interface : std::string();
    say({kind, by, authorityOf(session.destination()) + ": " + failure->second});
}

void Tunnel::State::noteFallback(const RelayConnection& connection) {
    if (saidFallback || connection.fallback() == RelayConnection::Fallback::none) {
        return;
    }
    saidFallback = true;
    say({"fell back to TCP",
         {},
         connection.fallback() == RelayConnection::Fallback::system
             ? "this system gives no MPTCP sockets; connections use TCP"
             : "the relay does not speak MPTCP; connections use TCP"});
}

void Tunnel::State::stepSession(TunnelSession& session, Clock::time_point now) {
    for (int tries = 0; tries < 3; ++tries) {
        const bool hadFailure = session.failure().has_value();
        const int uplink = session.uplink;
        std::uint64_t up = 0;
        std::uint64_t down = 0;
        const TunnelSession::Need need = session.step(now, up, down);
        if (uplink >= 0) {
            uplinks[static_cast<std::size_t>(uplink)].up += up;
            uplinks[static_cast<std::size_t>(uplink)].down += down;
        }
        // In MPTCP mode the kernel splits the bytes over subflows: counted on
        // the whole alone.
        totalUp += up;
        totalDown += down;
        if (!hadFailure && session.failure()) {
            noteFailure(session, now);
        }
        if (session.relay() != nullptr) {
            noteFallback(*session.relay());
        }
        if (need != TunnelSession::Need::relay) {
            return;
        }
        assignRelay(session, session.wantsRetry());
    }
}

void Tunnel::State::publish(Clock::time_point now) {
    TunnelStats next;
    next.bytesUp = totalUp;
    next.bytesDown = totalDown;
    next.mode = tunnelModeName(settings.mode);
    next.listen = listening;
    next.connectionsServed = served;
    for (const Pool& pool : pools) {
        next.warmUpstreams += static_cast<int>(
            std::count_if(pool.connections.begin(), pool.connections.end(), [](const auto& c) {
                return c->phase() == RelayConnection::Phase::ready;
            }));
    }
    for (const UplinkSlot& uplink : uplinks) {
        UplinkStats each;
        each.interface = uplink.interface;
        each.state = healthStateName(uplink.health.state());
        each.healthMs = uplink.health.roundTripMs();
        each.bytesUp = uplink.up;
        each.bytesDown = uplink.down;
        each.backup = uplink.backup;
        if (mptcp()) {
            each.subflows = 0;
        }
        next.uplinks.push_back(std::move(each));
    }
    for (const auto& session : sessions) {
        if (session->phase() == TunnelSession::Phase::done) {
            continue;
        }
        ++next.connections;
        if (session->uplink >= 0) {
            ++next.uplinks[static_cast<std::size_t>(session->uplink)].connections;
        }
        RelayConnection* relayConnection = session->relay();
        if (!mptcp() || relayConnection == nullptr ||
            relayConnection->phase() != RelayConnection::Phase::ready) {
            continue;
        }
        const int fd = relayConnection->descriptor();
        const auto subflows = mptcpSubflows(fd);
        if (!subflows) {
            continue;
        }
        next.subflows = next.subflows.value_or(0) + *subflows;
        for (const sockaddr_storage& source : mptcpSubflowSources(fd)) {
            for (std::size_t i = 0; i < uplinks.size(); ++i) {
                for (const sockaddr_storage& own : uplinks[i].addresses) {
                    if (sameAddress(own, source)) {
                        ++*next.uplinks[i].subflows;
                    }
                }
            }
        }
    }
    const std::lock_guard lock(mutex);
    stats = std::move(next);
    published = now;
}

void Tunnel::State::serve(const Cancellation& stop) {
    enum class Owner : std::uint8_t { stop, listener, client, relay, warm, probe };
    struct Watched {
        Owner owner;
        void* object;
    };
    std::vector<pollfd> fds;
    std::vector<Watched> watched;
    lastLocal = Clock::now();
    publish(lastLocal);
    while (!stop.cancelled()) {
        Clock::time_point now = Clock::now();
        replenish(now);
        fds.clear();
        watched.clear();
        auto watch = [&](int fd, short events, Owner owner, void* object) {
            if (fd >= 0 && events != 0) {
                fds.push_back({fd, events, 0});
                watched.push_back({owner, object});
            }
        };
        watch(stop.descriptor(), POLLIN, Owner::stop, nullptr);
        watch(listener.get(), POLLIN, Owner::listener, nullptr);
        if (now >= nextProbe) {
            for (UplinkSlot& uplink : uplinks) {
                uplink.probe.start(relay, now);
            }
            nextProbe = now + settings.healthInterval - healthProbeTimeout;
        }
        Clock::time_point due = std::min(published + publishEvery, nextProbe);
        for (UplinkSlot& uplink : uplinks) {
            if (uplink.probe.descriptor() >= 0) {
                watch(uplink.probe.descriptor(), POLLOUT, Owner::probe, nullptr);
                due = std::min(due, uplink.probe.deadline());
            }
        }
        bool buffered = false;
        for (auto& session : sessions) {
            watch(session->clientDescriptor(), session->clientEvents(), Owner::client,
                  session.get());
            if (session->relay() != nullptr) {
                watch(session->relay()->descriptor(), session->relayEvents(), Owner::relay,
                      session.get());
            }
            if (session->phase() != TunnelSession::Phase::relaying) {
                due = std::min(due, session->deadline());
            }
            buffered = buffered || session->hasBufferedInput();
        }
        for (Pool& pool : pools) {
            for (auto& connection : pool.connections) {
                const short events = connection->phase() == RelayConnection::Phase::ready
                                         ? static_cast<short>(POLLIN)
                                         : connection->events();
                watch(connection->descriptor(), events, Owner::warm, connection.get());
            }
        }
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
        const int timeout =
            buffered ? 0 : static_cast<int>(std::clamp<long long>(wait + 1, 0, 1000));
        if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) {
            say({"stopped", {}, std::string("the loop failed: ") + std::strerror(errno)});
            return;
        }
        now = Clock::now();
        std::vector<TunnelSession*> ready;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            switch (watched[i].owner) {
            case Owner::stop:
                return;
            case Owner::probe:
                break; // each probe is checked below
            case Owner::listener:
                accept(now);
                break;
            case Owner::client:
            case Owner::relay:
                ready.push_back(static_cast<TunnelSession*>(watched[i].object));
                break;
            case Owner::warm: {
                auto* connection = static_cast<RelayConnection*>(watched[i].object);
                if (connection->phase() == RelayConnection::Phase::ready) {
                    // A warm connection has nothing to say but TLS's session
                    // tickets; anything else, or its end, retires it.
                    char byte = 0;
                    const auto got = connection->read(&byte, 1);
                    if (got || connection->phase() == RelayConnection::Phase::failed) {
                        for (Pool& pool : pools) {
                            std::erase_if(pool.connections,
                                          [&](const auto& c) { return c.get() == connection; });
                        }
                    }
                } else {
                    connection->advance();
                    noteFallback(*connection);
                }
                break;
            }
            }
        }
        bool probed = false;
        for (std::size_t i = 0; i < uplinks.size(); ++i) {
            if (const auto outcome = uplinks[i].probe.check(now)) {
                uplinkProbed(i, outcome->roundTripMs);
                probed = true;
            }
        }
        // The uplinks are weighed against each other once the round is in,
        // not against the others' last round.
        if (probed && endpoints &&
            std::none_of(uplinks.begin(), uplinks.end(),
                         [](const UplinkSlot& uplink) { return uplink.probe.pending(); })) {
            markBackupUplinks();
        }
        std::sort(ready.begin(), ready.end());
        for (auto& session : sessions) {
            const bool late =
                session->phase() != TunnelSession::Phase::relaying && now >= session->deadline();
            if (late || session->hasBufferedInput() ||
                std::binary_search(ready.begin(), ready.end(), session.get())) {
                stepSession(*session, now);
            }
        }
        std::erase_if(sessions,
                      [](const auto& s) { return s->phase() == TunnelSession::Phase::done; });
        if (now >= published + publishEvery) {
            publish(now);
        }
    }
}

Tunnel::Tunnel(std::unique_ptr<State> state) : state_(std::move(state)) {}

Tunnel::~Tunnel() = default;

ValueOrReason<std::unique_ptr<Tunnel>> Tunnel::open(TunnelSettings settings, CommandRunner runner) {
    auto state = std::make_unique<State>();
#if !defined(__linux__)
    if (settings.mode == TunnelMode::mptcp) {
        return Reason{"--mode mptcp is Linux's: this system offers applications no MPTCP "
                      "sockets; --mode spread gives each connection its own uplink"};
    }
#endif
    if (settings.uplinks.empty()) {
        return Reason{"no uplink to carry the tunnel: the scan found none"};
    }
    auto listener = listenOn(settings.listen);
    if (auto* reason = std::get_if<Reason>(&listener)) {
        return *reason;
    }
    state->listener = std::move(std::get<Descriptor>(listener));
    auto relay = resolveRelay(settings.relay);
    if (auto* reason = std::get_if<Reason>(&relay)) {
        return *reason;
    }
    state->relay = std::get<RelayAddress>(relay);
    auto tls = tlsClientContext(settings.relayCaFile);
    if (auto* reason = std::get_if<Reason>(&tls)) {
        return *reason;
    }
    state->tls = std::move(std::get<TlsContext>(tls));
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(state->listener.get(), reinterpret_cast<sockaddr*>(&bound), &length);
    const auto port =
        ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6&>(bound).sin6_port
                                          : reinterpret_cast<sockaddr_in&>(bound).sin_port);
    state->listening = authorityOf({settings.listen.host, port});
    state->connectHeader = proxyAuthorization(settings.login);
    for (const std::string& interface : settings.uplinks) {
        state->uplinks.push_back({interface,
                                  uplinkAddresses(interface, state->relay.address.ss_family),
                                  UplinkHealth{}, RelayHealthProbe(interface, healthProbeTimeout)});
    }
    state->pools.resize(settings.mode == TunnelMode::mptcp ? 1 : settings.uplinks.size());
    state->settings = std::move(settings);
    state->runner = std::move(runner);
    return std::unique_ptr<Tunnel>(new Tunnel(std::move(state)));
}

void Tunnel::run(const Cancellation& stop) {
    // A relay or client that goes away mid-write is an error to handle,
    // not a reason for the process to end.
    std::signal(SIGPIPE, SIG_IGN);
    state_->say({"listening", {}, state_->listening});
    if (state_->mptcp()) {
        // A few quick ip(8) commands, before the loop serves anyone.
        state_->startEndpoints();
    }
    state_->serve(stop);
    state_->listener.reset();
    state_->sessions.clear();
    state_->pools.clear();
    if (state_->endpoints) {
        for (TunnelEvent& event : state_->endpoints->removeAdded()) {
            state_->say(std::move(event));
        }
    }
    state_->publish(Clock::now());
    state_->say({"stopped", {}, "the listener is closed and every connection ended"});
}

TunnelStats Tunnel::stats() const {
    const std::lock_guard lock(state_->mutex);
    return state_->stats;
}

std::vector<TunnelEvent> Tunnel::takeEvents() {
    const std::lock_guard lock(state_->mutex);
    return std::exchange(state_->events, {});
}

std::string Tunnel::listening() const {
    return state_->listening;
}

} // namespace corridex
