#include "tunnel/tunnel_loop.h"

#include "system/memory_release.h"
#include "system/socket_address.h"
#include "tunnel/descriptor_budget.h"
#include "tunnel/relay/mptcp_info.h"
#include "tunnel/tunnel_listener.h"
#include "tunnel/uplinks/tcp_round_trip.h"
#include "tunnel/uplinks/uplink_choice.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <utility>

namespace corridex {
namespace {

// Each uplink's probe to the relay is given up after this long.
constexpr std::chrono::milliseconds healthProbeTimeout{1000};

// How often the loop refreshes the figures others read: a few times between
// two reports of a second, so that none is more than a quarter behind.
constexpr std::chrono::milliseconds publishEvery{250};

// How long after a connection ended the allocator is asked to give back
// what the ended ones freed: a crowd that leaves is given back in one call
// once it has gone, a steady coming and going at most twice a second.
constexpr std::chrono::milliseconds releaseAfter{500};

// How long the listener rests after an accept failed for want of a
// descriptor (or of memory): a few tries a second, not a spinning loop.
constexpr std::chrono::milliseconds listenerRest{250};

// A connection counts as carrying, in the spread rule, this long after it
// last moved bytes or was given its uplink.
constexpr std::chrono::seconds carryingFor{2};

std::uint64_t tokenOf(auto owner, std::uint64_t id) {
    return (static_cast<std::uint64_t>(owner) << 56U) | id;
}

bool isShortage(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// The relay's check: its state is said within 5 s of the start, so a check
// without an answer by 4 s has none.
RelayCheck::Timing checkTiming(const TunnelSettings& settings) {
    RelayCheck::Timing timing;
    timing.limit = std::min<std::chrono::milliseconds>(settings.handshakeLimit, timing.limit);
    timing.notReady = settings.healthInterval;
    return timing;
}

// A client's failure that says something of the relay itself.
bool aboutTheRelay(TunnelFailure failure) {
    return failure == TunnelFailure::loginRefused || failure == TunnelFailure::relayUntrusted ||
           failure == TunnelFailure::relayUnreachable;
}

} // namespace

TunnelLoop::TunnelLoop(TunnelSettings settings, CommandRunner runner, Descriptor listener,
                       RelayAddress relay, TlsContext tls)
    : settings_(std::move(settings)), runner_(std::move(runner)), listener_(std::move(listener)),
      listening_(authorityOf({settings_.listen.host, boundPort(listener_.get())})),
      relay_(std::move(relay)), tls_(std::move(tls)),
      connectHeader_(proxyAuthorization(settings_.login)),
      localLogin_(settings_.localLogin ? std::optional(localLoginCheck(*settings_.localLogin))
                                       : std::nullopt),
      uplinks_(settings_, relay_.address.ss_family, healthProbeTimeout),
      links_(settings_.uplinks, relay_.address.ss_family),
      warm_(mptcp() ? 1 : settings_.uplinks.size(),
            [this](std::size_t pool) { return openRelay(pool); }),
      check_(relayCheckRequest(authorityOf(settings_.relay), connectHeader_),
             checkTiming(settings_)) {
    sessionsOn_.assign(uplinks_.size(), 0);
    if (!settings_.caps.empty()) {
        uplinks_.meterCaps(settings_.caps, settings_.capPeriod,
                           settings_.capRecord.value_or(userCapRecordPath()),
                           localToday(std::chrono::system_clock::now()));
    }
}

TunnelLoop::~TunnelLoop() {
    wipeSecret(settings_.login.password);
    if (settings_.localLogin) {
        wipeSecret(settings_.localLogin->password);
    }
    wipeSecret(connectHeader_);
}

// The one way a relay connection starts: by the pool's uplink in spread
// mode, over MPTCP's subflows in MPTCP mode.
std::unique_ptr<RelayConnection> TunnelLoop::openRelay(std::size_t pool) const {
    return std::make_unique<RelayConnection>(
        relay_, tls_.get(),
        mptcp() ? std::nullopt : std::optional<std::string>(uplinks_[pool].interface), mptcp());
}

void TunnelLoop::uplinkProbed(std::size_t index, UplinkHealth::Change change) {
    const std::string& interface = uplinks_[index].interface;
    if (change != UplinkHealth::Change::none) {
        check_.soon(Clock::now());
    }
    if (change == UplinkHealth::Change::cameBack) {
        outbox_.say({TunnelEventKind::uplinkBack, interface,
                     "the relay answers by " + interface + " again"});
    } else if (change == UplinkHealth::Change::wentOut) {
        uplinkOut(index, "no answer from the relay by " + interface);
    }
}

void TunnelLoop::uplinkOut(std::size_t index, std::string detail) {
    if (!mptcp()) {
        // Its connections are cut off: ended now rather than left to time
        // out, so that their clients can try again at once.
        int ended = 0;
        for (auto& session : sessions_) {
            if (session->uplink == index && session->phase() != TunnelSession::Phase::done) {
                session->end();
                ++ended;
            }
        }
        // Let go at this turn's end.
        sweep_ = sweep_ || ended > 0;
        warm_.clear(index);
        detail += "; it takes no new connections, and the " + std::to_string(ended) +
                  (ended == 1 ? " connection" : " connections") + " on it ended";
    }
    outbox_.say({TunnelEventKind::uplinkOut, uplinks_[index].interface, detail});
}

// The change monitor's news: an uplink whose link went down or lost its
// address is out now; one whose link is back is probed now.
void TunnelLoop::linksChanged(Clock::time_point now) {
    for (const LinkWatch::Changed& changed : links_.changes()) {
        const std::string& interface = uplinks_[changed.uplink].interface;
        if (changed.change == LinkState::Change::back) {
            uplinks_.probeNow(changed.uplink, relay_, now);
        } else if (uplinks_.linkLost(changed.uplink) == UplinkHealth::Change::wentOut) {
            check_.soon(now);
            uplinkOut(changed.uplink, interface + ": " + changed.why);
            if (endpoints_) {
                markBackupUplinks();
            }
        }
    }
}

// The data caps' notices; an uplink at its cap keeps no warm connection.
void TunnelLoop::checkCaps(Clock::time_point now) {
    sayAll(uplinks_.checkCaps(std::chrono::system_clock::now(), now));
    for (std::size_t i = 0; !mptcp() && i < uplinks_.size(); ++i) {
        if (!uplinks_.takesConnections(i)) {
            warm_.clear(i);
        }
    }
}

void TunnelLoop::markBackupUplinks() {
    const std::vector<std::size_t> changed = uplinks_.remarkBackups();
    for (const std::size_t index : changed) {
        sayAll(endpoints_->markBackup(uplinks_[index].interface, uplinks_[index].backup));
    }
    // A warm connection may have joined its subflows before the change (a
    // join still under way gets no MP_PRIO): new ones join with the new
    // flags.
    if (!changed.empty()) {
        warm_.clear();
    }
}

void TunnelLoop::startEndpoints() {
    endpoints_.emplace(runner_, ipCommandPath(), EndpointRecord(EndpointRecord::userFolder()));
    std::vector<EndpointUplink> wanted;
    for (const UplinkSet::Uplink& uplink : uplinks_) {
        if (!uplink.addresses.empty() && uplink.role != UplinkRole::never) {
            wanted.push_back({uplink.interface, addressText(uplink.addresses.front()),
                              uplink.role == UplinkRole::backup});
        }
    }
    sayAll(endpoints_->setUp(wanted));
}

// The session moved bytes or was given its uplink: it counts as carrying
// for carryingFor.
void TunnelLoop::noteCarried(std::size_t index, Clock::time_point now) {
    sessions_[index]->carried = now;
    SessionBook& book = books_[index];
    if (!book.listedCarrying) {
        book.listedCarrying = true;
        carrying_.push_back(book.serial);
    }
}

// Each session that carried within carryingFor of now; the list drops those
// that ended or whose carrying is past (which give their queues' empty
// storage back), listed again when they next carry.
template <typename Each> void TunnelLoop::eachCarrying(Clock::time_point now, Each&& each) {
    std::size_t kept = 0;
    for (const std::uint64_t serial : carrying_) {
        const auto at = sessionAt_.find(serial);
        if (at == sessionAt_.end()) {
            continue;
        }
        TunnelSession& session = *sessions_[at->second];
        if (now - session.carried >= carryingFor) {
            books_[at->second].listedCarrying = false;
            session.releaseIdleStorage();
            continue;
        }
        each(session);
        carrying_[kept++] = serial;
    }
    carrying_.resize(kept);
}

void TunnelLoop::assignRelay(std::size_t index, bool cold) {
    TunnelSession& session = *sessions_[index];
    std::size_t pool = 0;
    const Clock::time_point now = Clock::now();
    if (!mptcp()) {
        std::vector<UplinkLoad> loads = uplinks_.loads(now);
        eachCarrying(now, [&](const TunnelSession& other) {
            if (other.uplink && other.phase() != TunnelSession::Phase::done) {
                ++loads[*other.uplink].connections;
            }
        });
        const auto chosen = chooseUplink(loads);
        if (!chosen) {
            session.refuse(TunnelFailure::relayUnreachable,
                           settings_.caps.empty()
                               ? "cannot reach the relay now: every uplink is out (the relay "
                                 "answers by none)"
                               : "cannot reach the relay now: every uplink is out or at its "
                                 "data cap");
            return;
        }
        pool = *chosen;
    }
    std::unique_ptr<RelayConnection> relayConnection = cold ? nullptr : warm_.take(pool);
    const bool isWarm = relayConnection != nullptr;
    if (!relayConnection) {
        relayConnection = openRelay(pool);
    }
    if (session.uplink) {
        --sessionsOn_[*session.uplink];
    }
    session.uplink = mptcp() ? std::nullopt : std::optional<std::size_t>(pool);
    if (session.uplink) {
        ++sessionsOn_[*session.uplink];
    }
    noteCarried(index, now);
    std::string request = relayConnectRequest(session.destination(), connectHeader_);
    session.useRelay(std::move(relayConnection), isWarm, request);
    wipeSecret(request);
}

void TunnelLoop::replenish(Clock::time_point now) {
    const bool active = now - lastLocal_ < settings_.warmIdle;
    const auto wanted = [&](std::size_t pool) -> std::size_t {
        const bool usable = mptcp() || uplinks_.takesNew(pool, now);
        return active && usable ? static_cast<std::size_t>(std::max(0, settings_.warmPerUplink))
                                : 0;
    };
    warm_.replenish(now, settings_.handshakeLimit, settings_.healthInterval, wanted);
}

void TunnelLoop::accept(Clock::time_point now) {
    for (;;) {
        Descriptor client(::accept(listener_.get(), nullptr, nullptr));
        if (client.get() < 0) {
            if (isShortage(errno)) {
                restListener(errno, now);
            }
            return;
        }
        if (shortSince_) {
            const auto lasted =
                std::chrono::duration_cast<std::chrono::milliseconds>(now - *shortSince_);
            outbox_.say({TunnelEventKind::descriptorLimit,
                         {},
                         "accepting again after " + std::to_string(failedAccepts_) +
                             " failed accepts in " + std::to_string(lasted.count()) + " ms"});
            shortSince_.reset();
        }
        if (static_cast<int>(sessions_.size()) >= settings_.maxConnections) {
            outbox_.sayRefused(settings_.maxConnections, now);
            continue;
        }
        if (!prepareClient(client.get())) {
            continue;
        }
        lastLocal_ = now;
        ++served_;
        sessions_.push_back(std::make_unique<TunnelSession>(
            std::move(client), now, settings_.handshakeLimit, settings_.halfClosedQuiet,
            localLogin_ ? &*localLogin_ : nullptr));
        SessionBook& book = books_.emplace_back();
        book.serial = nextSerial_++;
        sessionAt_[book.serial] = sessions_.size() - 1;
        settle(sessions_.size() - 1);
    }
}

// Said once a shortage, when it starts; its end says how many accepts it
// cost.
void TunnelLoop::restListener(int error, Clock::time_point now) {
    listenerRestsUntil_ = now + listenerRest;
    if (shortSince_) {
        ++failedAccepts_;
        return;
    }
    shortSince_ = now;
    failedAccepts_ = 1;
    outbox_.say({TunnelEventKind::descriptorLimit,
                 {},
                 std::string("cannot accept a client: ") + std::strerror(error) +
                     "; the listener rests " + std::to_string(listenerRest.count()) +
                     " ms at a time until a descriptor is free, and new clients wait in its "
                     "backlog"});
}

// Two descriptors a connection: a figure the limit cannot hold is cut, and
// said, so that the clients past it are refused at the connection limit
// rather than met by failures for want of a descriptor.
void TunnelLoop::fitConnections() {
    const long limit = descriptorLimit();
    const int fit = connectionsThatFit(limit - descriptorsInUse(), settings_.uplinks.size(),
                                       settings_.warmPerUplink);
    if (fit < settings_.maxConnections) {
        outbox_.say({TunnelEventKind::descriptorLimit,
                     {},
                     connectionsCutText(settings_.maxConnections, fit, limit)});
        settings_.maxConnections = fit;
    }
}

void TunnelLoop::stepSession(std::size_t index, short relayReady, Clock::time_point now) {
    TunnelSession& session = *sessions_[index];
    // A refusal of assignRelay's is seen at the next step.
    bool hadFailure = session.failure().has_value();
    for (int tries = 0; tries < 3; ++tries) {
        const std::optional<std::size_t> uplink = session.uplink;
        std::uint64_t up = 0;
        std::uint64_t down = 0;
        const TunnelSession::Need need = session.step(now, relayReady, up, down);
        // A retry's relay connection is a new one: the wait said nothing of it.
        relayReady = 0;
        if (uplink) {
            uplinks_.carry(*uplink, up, down);
        }
        if (up + down > 0) {
            noteCarried(index, now);
        }
        // In MPTCP mode the kernel splits the bytes over subflows: counted on
        // the whole alone.
        totalUp_ += up;
        totalDown_ += down;
        if (const auto& failure = session.failure(); !hadFailure && failure) {
            if (aboutTheRelay(failure->first)) {
                check_.soon(now);
            }
            hadFailure = true;
            outbox_.sayFailure(
                failureEvent(failure->first), uplink ? uplinks_[*uplink].interface : std::string(),
                // None before the request was whole.
                session.destination().host.empty() ? std::string()
                                                   : authorityOf(session.destination()),
                failure->second, now);
        }
        if (session.relay() != nullptr) {
            outbox_.sayFallback(*session.relay());
        }
        if (need != TunnelSession::Need::relay) {
            return;
        }
        assignRelay(index, session.wantsRetry());
    }
}

void TunnelLoop::publish(Clock::time_point now) {
    checkCaps(now);
    TunnelStats next;
    next.bytesUp = totalUp_;
    next.bytesDown = totalDown_;
    next.mode = tunnelModeName(settings_.mode);
    next.listen = listening_;
    next.relay = relayStateName(check_.state());
    next.connectionsServed = served_;
    next.warmUpstreams = warm_.ready();
    next.uplinks = uplinks_.stats(mptcp());
    uplinks_.countCarried(now);
    // Each turn lets go of the sessions that ended before it publishes:
    // every one left is open.
    next.connections = static_cast<int>(sessions_.size());
    for (std::size_t i = 0; i < next.uplinks.size(); ++i) {
        next.uplinks[i].connections = sessionsOn_[i];
    }
    eachCarrying(now, [&](const TunnelSession& session) {
        if (session.uplink && session.phase() != TunnelSession::Phase::done) {
            noteRoundTrip(session, now);
        }
    });
    // MPTCP's subflows come and go without a byte moving: each open one is
    // asked.
    for (std::size_t i = 0; mptcp() && i < sessions_.size(); ++i) {
        RelayConnection* relayConnection = sessions_[i]->relay();
        if (relayConnection == nullptr ||
            relayConnection->phase() != RelayConnection::Phase::ready) {
            continue;
        }
        const int fd = relayConnection->descriptor();
        const auto subflows = mptcpSubflows(fd);
        if (!subflows) {
            continue;
        }
        next.subflows = next.subflows.value_or(0) + *subflows;
        uplinks_.countSubflows(mptcpSubflowSources(fd), next.uplinks);
    }
    outbox_.publish(std::move(next));
    published_ = now;
}

// A carrying connection's own TCP round trip, for its uplink's lowest.
void TunnelLoop::noteRoundTrip(const TunnelSession& session, Clock::time_point now) {
    const RelayConnection* relayConnection = session.relay();
    if (relayConnection == nullptr || relayConnection->phase() != RelayConnection::Phase::ready ||
        now - session.carried >= carryingFor) {
        return;
    }
    if (const auto ms = tcpRoundTripMs(relayConnection->descriptor())) {
        uplinks_.noteRoundTrip(*session.uplink, *ms, now);
    }
}

// Tells the kernel what fd waits for when it differs from what it was told:
// a new descriptor or owner (identity), or new events. False when the
// kernel refused.
bool TunnelLoop::watch(Watched& watched, int fd, std::uint64_t identity, short events, Owner owner,
                       std::uint64_t id) {
    if (watched.fd == fd && watched.identity == identity && watched.events == events) {
        return true;
    }
    watched = {fd, identity, events};
    return readiness_.watch(fd, events, tokenOf(owner, id));
}

// The few descriptors that are not sessions' (at most a handful an uplink),
// told afresh; how long the turn may wait, in milliseconds.
int TunnelLoop::watchFew(Clock::time_point now) {
    Clock::time_point due = std::min(published_ + publishEvery, uplinks_.nextRound());
    const bool listening = now >= listenerRestsUntil_;
    watch(listenerWatched_, listener_.get(), 0, listening ? POLLIN : 0, Owner::listener, 0);
    if (!listening) {
        due = std::min(due, listenerRestsUntil_);
    }
    for (std::size_t i = 0; i < uplinks_.size(); ++i) {
        const RelayHealthProbe& probe = uplinks_[i].probe;
        if (probe.descriptor() >= 0) {
            // A new attempt has a new deadline: its identity.
            const auto attempt =
                static_cast<std::uint64_t>(probe.deadline().time_since_epoch().count());
            watch(probesWatched_[i], probe.descriptor(), attempt, POLLOUT, Owner::probe, i);
            due = std::min(due, probe.deadline());
        }
    }
    if (const RelayConnection* checking = check_.connection()) {
        if (checking->descriptor() >= 0) {
            watch(checkWatched_, checking->descriptor(), checking->serial(), check_.events(),
                  Owner::check, 0);
        }
        due = std::min(due, check_.deadline());
    } else {
        due = std::min(due, check_.nextAt());
    }
    // The warm connections' records are made afresh: one gone from the
    // pool was closed, or taken by a session that watches it itself.
    std::vector<std::pair<std::uint64_t, short>> warmNow;
    warm_.watch([&](RelayConnection& connection, short events) {
        if (connection.descriptor() < 0) {
            return;
        }
        const auto was = std::find_if(warmWatched_.begin(), warmWatched_.end(), [&](const auto& w) {
            return w.first == connection.serial();
        });
        if (was == warmWatched_.end() || was->second != events) {
            readiness_.watch(connection.descriptor(), events,
                             tokenOf(Owner::warm, connection.serial()));
        }
        warmNow.emplace_back(connection.serial(), events);
    });
    warmWatched_ = std::move(warmNow);
    while (!timers_.empty() && !liveTimer(timers_.top())) {
        timers_.pop();
    }
    if (!timers_.empty()) {
        due = std::min(due, timers_.top().first);
    }
    if (releaseAt_) {
        due = std::min(due, *releaseAt_);
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
    return !buffered_.empty() ? 0 : static_cast<int>(std::clamp<long long>(wait + 1, 0, 1000));
}

// Whether the entry is its session's deadline still: the session is there
// and its book names that time.
bool TunnelLoop::liveTimer(const Timer& timer) const {
    const auto at = sessionAt_.find(timer.second);
    return at != sessionAt_.end() && books_[at->second].timer == timer.first;
}

void TunnelLoop::markReady(std::size_t index) {
    SessionBook& book = books_[index];
    if (book.turn != turn_) {
        book.turn = turn_;
        book.clientReady = book.relayReady = 0;
        readyNow_.push_back(index);
    }
}

// Hands each ready descriptor's events to its owner; false once the stop
// signal is among them (the rest is left: the loop ends).
bool TunnelLoop::handOut(Clock::time_point now) {
    for (const Readiness::Ready& ready : ready_) {
        const auto owner = static_cast<Owner>(ready.token >> 56U);
        const std::uint64_t id = ready.token & ((std::uint64_t{1} << 56U) - 1);
        switch (owner) {
        case Owner::stop:
            return false;
        case Owner::listener:
            accept(now);
            break;
        case Owner::client:
        case Owner::relay:
            if (const auto at = sessionAt_.find(id); at != sessionAt_.end()) {
                markReady(at->second);
                SessionBook& book = books_[at->second];
                short& events = owner == Owner::client ? book.clientReady : book.relayReady;
                events = static_cast<short>(events | ready.events);
            }
            break;
        case Owner::warm:
            if (RelayConnection* connection = warm_.find(id)) {
                if (const RelayConnection* still = warm_.serve(*connection, ready.events)) {
                    outbox_.sayFallback(*still);
                    if (still->phase() == RelayConnection::Phase::failed) {
                        check_.soon(now);
                    }
                }
            }
            break;
        case Owner::probe:
            if (id < uplinks_.size()) {
                uplinks_[id].probeReady = ready.events;
            }
            break;
        case Owner::check:
            checkReady_ = ready.events;
            break;
        case Owner::links:
            linksChanged(now);
            break;
        }
    }
    return true;
}

void TunnelLoop::takeProbes(Clock::time_point now) {
    const std::vector<UplinkSet::Probed> probed = uplinks_.takeOutcomes(now);
    for (const UplinkSet::Probed& each : probed) {
        uplinkProbed(each.uplink, each.change);
    }
    // The uplinks are weighed against each other once the round is in,
    // not against the others' last round.
    if (!probed.empty() && endpoints_ && uplinks_.roundIn()) {
        markBackupUplinks();
    }
}

// Starts the relay's check when it is due (by the uplink a client would
// take now, or over MPTCP), and goes on with one under way.
void TunnelLoop::checkRelay(Clock::time_point now) {
    if (check_.due(now)) {
        // With every uplink out, by the first: its failure says why.
        const std::size_t pool = mptcp() ? 0 : chooseUplink(uplinks_.loads(now)).value_or(0);
        check_.start(openRelay(pool), now);
    }
    if (check_.connection() != nullptr) {
        if (auto event = check_.serve(std::exchange(checkReady_, 0), now)) {
            outbox_.say(std::move(*event));
        }
    }
}

// After a session's step (or its start): what its descriptors wait for, its
// deadline, whether its TLS holds bytes for the next turn.
void TunnelLoop::settle(std::size_t index) {
    TunnelSession& session = *sessions_[index];
    SessionBook& book = books_[index];
    if (session.phase() == TunnelSession::Phase::done) {
        return;
    }
    bool watched = watch(book.client, session.clientDescriptor(), 0, session.clientEvents(),
                         Owner::client, book.serial);
    if (const RelayConnection* relay = session.relay(); relay && relay->descriptor() >= 0) {
        watched = watch(book.relay, relay->descriptor(), relay->serial(), session.relayEvents(),
                        Owner::relay, book.serial) &&
                  watched;
    } else {
        book.relay = {}; // none, or one without a socket: nothing is watched
    }
    if (!watched) {
        session.end(); // the kernel would not watch it: it would never be served
        sweep_ = true;
        return;
    }
    // A later deadline keeps the earlier entry, which finds it not yet due;
    // one that no longer holds (the relay answered) leaves its entry stale,
    // dropped unseen when it reaches the top: a thousand connections
    // opened together would otherwise wake the loop a thousand times when
    // their handshakes' limits came, with nothing to do.
    if (!session.timed()) {
        book.timer.reset();
    } else if (!book.timer || session.deadline() < *book.timer) {
        book.timer = session.deadline();
        timers_.emplace(session.deadline(), book.serial);
    }
    if (session.hasBufferedInput()) {
        buffered_.push_back(book.serial);
    }
}

void TunnelLoop::removeSession(std::uint64_t serial) {
    const auto at = sessionAt_.find(serial);
    if (at == sessionAt_.end()) {
        return;
    }
    const std::size_t index = at->second;
    sessionAt_.erase(at);
    if (const auto& uplink = sessions_[index]->uplink) {
        --sessionsOn_[*uplink];
    }
    // The last one takes its place: no other moves.
    if (index + 1 != sessions_.size()) {
        sessions_[index] = std::move(sessions_.back());
        books_[index] = books_.back();
        sessionAt_[books_[index].serial] = index;
    }
    sessions_.pop_back();
    books_.pop_back();
}

// Those handed events, those whose deadline came and those whose TLS held
// bytes; the ended ones are let go. Idle sessions are not looked at.
void TunnelLoop::stepSessions(Clock::time_point now) {
    while (!timers_.empty() && timers_.top().first <= now) {
        const Timer timer = timers_.top();
        timers_.pop();
        if (liveTimer(timer)) {
            const std::size_t index = sessionAt_.at(timer.second);
            books_[index].timer.reset();
            markReady(index);
        }
    }
    for (const std::uint64_t serial : std::exchange(buffered_, {})) {
        if (const auto at = sessionAt_.find(serial); at != sessionAt_.end()) {
            markReady(at->second);
        }
    }
    std::vector<std::uint64_t> ended;
    for (const std::size_t index : std::exchange(readyNow_, {})) {
        TunnelSession& session = *sessions_[index];
        const SessionBook& book = books_[index];
        session.noteReady(book.clientReady, book.relayReady);
        stepSession(index, book.relayReady, now);
        settle(index);
        if (session.phase() == TunnelSession::Phase::done) {
            ended.push_back(book.serial);
        }
    }
    if (std::exchange(sweep_, false)) {
        for (std::size_t i = 0; i < sessions_.size(); ++i) {
            if (sessions_[i]->phase() == TunnelSession::Phase::done) {
                ended.push_back(books_[i].serial);
            }
        }
    }
    for (const std::uint64_t serial : ended) {
        removeSession(serial);
    }
    if (!ended.empty() && !releaseAt_) {
        releaseAt_ = now + releaseAfter;
    }
}

// The loop thread's arena keeps what the ended sessions freed (their TLS
// state and books, some 20 KB each, in pages shared with live ones): freed
// is not given back to the system until trimmed. A trim while a crowd is
// still leaving gives back little (the rest ends after it), so it waits
// until releaseAfter has passed since the first of them ended.
void TunnelLoop::giveBackMemory(Clock::time_point now) {
    if (!releaseAt_ || now < *releaseAt_) {
        return;
    }
    releaseAt_.reset();
    // Books kept for a crowd that has left are given back too.
    if (sessions_.capacity() > 4 * sessions_.size() + 64) {
        sessions_.shrink_to_fit();
        books_.shrink_to_fit();
    }
    releaseFreedMemory();
}

void TunnelLoop::serve(const Cancellation& stop) {
    // The stop, and the tunnel's own change monitor: a link gone down puts
    // its uplink out at once, not at its next probe.
    if (!readiness_.valid() ||
        !readiness_.watch(stop.descriptor(), POLLIN, tokenOf(Owner::stop, 0)) ||
        (links_.descriptor() >= 0 &&
         !readiness_.watch(links_.descriptor(), POLLIN, tokenOf(Owner::links, 0)))) {
        outbox_.say({TunnelEventKind::stopped,
                     {},
                     std::string("the loop cannot wait: ") + std::strerror(errno)});
        return;
    }
    probesWatched_.assign(uplinks_.size(), {});
    lastLocal_ = Clock::now();
    publish(lastLocal_);
    while (!stop.cancelled()) {
        Clock::time_point now = Clock::now();
        replenish(now);
        uplinks_.startProbes(relay_, now, settings_.healthInterval);
        const int timeout = watchFew(now);
        if (!readiness_.wait(timeout, ready_)) {
            outbox_.say({TunnelEventKind::stopped,
                         {},
                         std::string("the loop failed: ") + std::strerror(errno)});
            return;
        }
        now = Clock::now();
        ++turn_;
        if (!handOut(now)) {
            return;
        }
        takeProbes(now);
        checkRelay(now);
        stepSessions(now);
        giveBackMemory(now);
        if (now >= published_ + publishEvery) {
            publish(now);
        }
    }
}

void TunnelLoop::run(const Cancellation& stop) {
    // A relay or client that goes away mid-write is an error to handle,
    // not a reason for the process to end.
    std::signal(SIGPIPE, SIG_IGN);
    outbox_.say({TunnelEventKind::listening, {}, listening_});
    // A primary uplink is the default: nothing to say.
    for (const UplinkSet::Uplink& uplink : uplinks_) {
        if (uplink.role != UplinkRole::primary) {
            outbox_.say({TunnelEventKind::uplinkRole, uplink.interface,
                         uplinkRoleText(uplink.role, uplink.phoneTether)});
        }
    }
    fitConnections();
    if (mptcp()) {
        // A few quick ip(8) commands, before the loop serves anyone.
        startEndpoints();
    }
    serve(stop);
    listener_.reset();
    check_.clear();
    sessions_.clear();
    books_.clear();
    sessionAt_.clear();
    carrying_.clear();
    sessionsOn_.assign(uplinks_.size(), 0);
    warm_.clear();
    if (endpoints_) {
        sayAll(endpoints_->removeAdded());
    }
    publish(Clock::now());
    outbox_.say(
        {TunnelEventKind::stopped, {}, "the listener is closed and every connection ended"});
}

} // namespace corridex
