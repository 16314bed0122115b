// The tunnel's one loop: every socket of it (the listener, each client and
// its relay connection, the warm connections, the health probes) served on
// the thread that runs it. Each turn replenishes the warm pool, starts a
// round of health probes when one is due, waits for the kernel to say which
// descriptors are ready (Readiness), hands each ready one's events to its
// owner, weighs the probes that ended, goes on with the relay's check, steps
// the sessions that were handed events, whose deadline came (a heap of
// deadlines) or whose TLS holds bytes, and, a few times a second, publishes
// the figures. Nothing in a turn walks the idle sessions.
#pragma once

#include "scanner/command_runner.h"
#include "system/cancellation.h"
#include "system/descriptor.h"
#include "system/readiness.h"
#include "tunnel/link_watch.h"
#include "tunnel/relay/relay_connection.h"
#include "tunnel/relay/tls_client.h"
#include "tunnel/relay_check.h"
#include "tunnel/tunnel_outbox.h"
#include "tunnel/tunnel_session.h"
#include "tunnel/tunnel_settings.h"
#include "tunnel/uplink_set.h"
#include "tunnel/uplinks/mptcp_endpoints.h"
#include "tunnel/warm_pool.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corridex {

class TunnelLoop {
  public:
    using Clock = std::chrono::steady_clock;

    // Over a listener already listening, the relay resolved and its TLS
    // context made (Tunnel::open).
    TunnelLoop(TunnelSettings settings, CommandRunner runner, Descriptor listener,
               RelayAddress relay, TlsContext tls);
    // The password and the header made of it are wiped.
    ~TunnelLoop();
    TunnelLoop(const TunnelLoop&) = delete;
    TunnelLoop& operator=(const TunnelLoop&) = delete;

    // Serves until stop is cancelled, then closes the listener, ends every
    // connection and removes the endpoints it added.
    void run(const Cancellation& stop);

    [[nodiscard]] TunnelOutbox& outbox() { return outbox_; }
    [[nodiscard]] const std::string& listening() const { return listening_; }

  private:
    // The owners of the descriptors the loop waits on, in a token's top
    // byte; its rest names which one (a serial or an uplink's index).
    enum class Owner : std::uint8_t { stop, listener, client, relay, warm, probe, check, links };
    // What the kernel was last told a descriptor waits for: the same
    // descriptor of the same owner (identity) is told again only when its
    // events change. A closed descriptor leaves the kernel's set by itself.
    struct Watched {
        int fd = -1;
        std::uint64_t identity = 0;
        short events = 0;
    };
    // The loop's own record of one session, beside it in books_.
    struct SessionBook {
        std::uint64_t serial = 0;
        Watched client, relay;
        std::uint64_t turn = 0; // the last turn it was handed events or stepped in
        short clientReady = 0, relayReady = 0;
        std::optional<Clock::time_point> timer; // its live entry in timers_
        bool listedCarrying = false;            // its serial is in carrying_
    };
    using Timer = std::pair<Clock::time_point, std::uint64_t>; // a session's deadline, by serial

    [[nodiscard]] bool mptcp() const { return settings_.mode == TunnelMode::mptcp; }
    template <typename Events> void sayAll(Events&& events) {
        for (TunnelEvent& event : events) {
            outbox_.say(std::move(event));
        }
    }

    void serve(const Cancellation& stop);
    void replenish(Clock::time_point now);
    void noteRoundTrip(const TunnelSession& session, Clock::time_point now);
    void noteCarried(std::size_t index, Clock::time_point now);
    template <typename Each> void eachCarrying(Clock::time_point now, Each&& each);
    bool watch(Watched& watched, int fd, std::uint64_t identity, short events, Owner owner,
               std::uint64_t id);
    int watchFew(Clock::time_point now);
    bool handOut(Clock::time_point now);
    [[nodiscard]] bool liveTimer(const Timer& timer) const;
    void markReady(std::size_t index);
    void takeProbes(Clock::time_point now);
    void checkRelay(Clock::time_point now);
    void stepSessions(Clock::time_point now);
    void publish(Clock::time_point now);

    [[nodiscard]] std::unique_ptr<RelayConnection> openRelay(std::size_t pool) const;
    void uplinkProbed(std::size_t index, UplinkHealth::Change change);
    void uplinkOut(std::size_t index, std::string detail);
    void linksChanged(Clock::time_point now);
    void checkCaps(Clock::time_point now);
    void markBackupUplinks();
    void startEndpoints();
    void accept(Clock::time_point now);
    void restListener(int error, Clock::time_point now);
    void fitConnections();
    void assignRelay(std::size_t index, bool cold);
    void stepSession(std::size_t index, short relayReady, Clock::time_point now);
    void settle(std::size_t index);
    void removeSession(std::uint64_t serial);
    void giveBackMemory(Clock::time_point now);

    TunnelSettings settings_;
    CommandRunner runner_;
    Descriptor listener_;
    std::string listening_;
    RelayAddress relay_;
    TlsContext tls_;
    std::string connectHeader_;                 // Proxy-Authorization
    std::optional<LocalLoginCheck> localLogin_; // asked of local clients, when set
    UplinkSet uplinks_;
    LinkWatch links_;
    WarmPool warm_; // per uplink in spread mode, one pool in MPTCP mode
    std::vector<std::unique_ptr<TunnelSession>> sessions_;
    std::optional<MptcpEndpoints> endpoints_; // MPTCP mode
    RelayCheck check_;
    TunnelOutbox outbox_;

    // The wait, what it found, and who is watched.
    Readiness readiness_;
    std::vector<Readiness::Ready> ready_;
    Watched listenerWatched_;
    Watched checkWatched_;
    std::vector<Watched> probesWatched_;                       // by uplink
    std::vector<std::pair<std::uint64_t, short>> warmWatched_; // by serial
    short checkReady_ = 0;                                     // the relay check's events

    // Each session's record, index for index with sessions_; where a serial
    // is; those handed events this turn (by index); those whose TLS held
    // bytes at their last step (by serial); the sessions' deadlines, an
    // entry live while it is its book's timer.
    std::vector<SessionBook> books_;
    std::unordered_map<std::uint64_t, std::size_t> sessionAt_;
    std::vector<std::size_t> readyNow_;
    std::vector<std::uint64_t> buffered_;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
    // What the figures and the spread rule count, kept as sessions are
    // given an uplink, carry and end, so that neither walks the idle ones:
    // the sessions that carried within carryingFor (by serial; one that
    // stopped, or ended, is dropped at the next walk) and, by uplink, the
    // sessions given it.
    std::vector<std::uint64_t> carrying_;
    std::vector<int> sessionsOn_;
    std::uint64_t nextSerial_ = 1;
    std::uint64_t turn_ = 0;
    bool sweep_ = false; // sessions may have been ended outside a step
    // When the memory of the sessions ended since the last time is given back.
    std::optional<Clock::time_point> releaseAt_;

    // The listener rests while the process is out of descriptors: an accept
    // that fails leaves the client in the backlog, and would fail again at
    // once.
    Clock::time_point listenerRestsUntil_{};
    std::optional<Clock::time_point> shortSince_; // the shortage under way
    std::uint64_t failedAccepts_ = 0;             // in it

    Clock::time_point lastLocal_{};
    Clock::time_point published_{};
    std::uint64_t served_ = 0;
    std::uint64_t totalUp_ = 0;
    std::uint64_t totalDown_ = 0;
};

} // namespace corridex
