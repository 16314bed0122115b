// The tunnel's one loop: every socket of it (the listener, each client and
// its relay connection, the warm connections, the health probes) served on
// the thread that runs it. Each turn replenishes the warm pool, starts a
// round of health probes when one is due, waits on every descriptor, hands
// each ready one's events to its owner, weighs the probes that ended, goes
// on with the relay's check, steps the sessions and, a few times a second,
// publishes the figures.
#pragma once

#include "scanner/command_runner.h"
#include "system/cancellation.h"
#include "system/descriptor.h"
#include "tunnel/link_watch.h"
#include "tunnel/poll_list.h"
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
#include <string>
#include <variant>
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
    // The owners of the descriptors a turn waits on.
    struct StopSignal {};
    struct Listener {};
    struct ClientOf {
        std::size_t session;
    };
    struct RelayOf {
        std::size_t session;
    };
    struct Warm {
        RelayConnection* connection;
    };
    struct ProbeOf {
        std::size_t uplink;
    };
    struct Check {};
    struct LinkChange {};
    using Owner =
        std::variant<StopSignal, Listener, ClientOf, RelayOf, Warm, ProbeOf, Check, LinkChange>;
    // What the poll said of one session this turn.
    struct SessionReady {
        bool any = false;
        short relay = 0; // its relay descriptor's events
    };

    [[nodiscard]] bool mptcp() const { return settings_.mode == TunnelMode::mptcp; }
    template <typename Events> void sayAll(Events&& events) {
        for (TunnelEvent& event : events) {
            outbox_.say(std::move(event));
        }
    }

    void serve(const Cancellation& stop);
    void replenish(Clock::time_point now);
    void noteRoundTrip(const TunnelSession& session, Clock::time_point now);
    int watchAll(const Cancellation& stop, Clock::time_point now);
    bool handOut(Clock::time_point now);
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
    void assignRelay(TunnelSession& session, bool cold);
    void stepSession(TunnelSession& session, short relayReady, Clock::time_point now);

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

    // One turn's wait and what it found.
    PollList<Owner> polls_;
    std::vector<SessionReady> sessionsReady_;
    short checkReady_ = 0; // the relay check's poll events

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
