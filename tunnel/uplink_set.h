// The tunnel's uplinks: each one's addresses, role, health, probe to the
// relay, MPTCP backup mark, bytes carried and what the spread rule weighs
// over a window (its lowest round trip, the most it carried in a second);
// the rounds of probes, started one health interval apart and weighed once
// each round is in.
#pragma once

#include "tunnel/relay/relay_connection.h"
#include "tunnel/tunnel_settings.h"
#include "tunnel/tunnel_stats.h"
#include "tunnel/uplinks/cap_meter.h"
#include "tunnel/uplinks/relay_health_probe.h"
#include "tunnel/uplinks/uplink_choice.h"
#include "tunnel/uplinks/uplink_health.h"
#include "tunnel/uplinks/uplink_measures.h"
#include "tunnel/uplinks/uplink_role.h"

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corridex {

class UplinkSet {
  public:
    using Clock = std::chrono::steady_clock;

    struct Uplink {
        std::string interface;
        std::vector<sockaddr_storage> addresses; // of the relay's family
        UplinkRole role = UplinkRole::primary;
        bool phoneTether = false;
        UplinkHealth health;
        RelayHealthProbe probe;
        LowestRoundTrip trips;
        CarriedRate carried;
        bool backup = false; // MPTCP mode: its endpoint is marked backup
        std::uint64_t up = 0;
        std::uint64_t down = 0;
        short probeReady = 0; // the probe's poll events this turn
    };
    // An uplink's probe that ended, and what it changed.
    struct Probed {
        std::size_t uplink;
        UplinkHealth::Change change;
    };

    // The settings' uplinks, each with its starting role; each probe is
    // given up after probeTimeout.
    UplinkSet(const TunnelSettings& settings, int family, std::chrono::milliseconds probeTimeout);

    [[nodiscard]] std::size_t size() const { return uplinks_.size(); }
    Uplink& operator[](std::size_t index) { return uplinks_[index]; }
    const Uplink& operator[](std::size_t index) const { return uplinks_[index]; }
    [[nodiscard]] auto begin() { return uplinks_.begin(); }
    [[nodiscard]] auto end() { return uplinks_.end(); }
    [[nodiscard]] auto begin() const { return uplinks_.begin(); }
    [[nodiscard]] auto end() const { return uplinks_.end(); }

    // Counts the bytes of the capped ones (cap_meter.h).
    void meterCaps(const std::vector<UplinkCap>& caps, CapPeriod period, std::string record,
                   const CivilDate& today);
    // Whether a new connection may leave by it: its health lets it, and it
    // is not at its data cap.
    [[nodiscard]] bool takesConnections(std::size_t index) const;
    // Bytes an uplink carried, each way.
    void carry(std::size_t index, std::uint64_t up, std::uint64_t down);
    // The caps' notices due now (wall: for the calendar); the record kept.
    std::vector<TunnelEvent> checkCaps(std::chrono::system_clock::time_point wall,
                                       Clock::time_point now);

    // The change monitor saw its link go down or lose its address: out at
    // once, as a probe without an answer would say.
    UplinkHealth::Change linkLost(std::size_t index);
    // A probe of one uplink now, unless one is under way: its link is back.
    void probeNow(std::size_t index, const RelayAddress& relay, Clock::time_point now);

    // Starts a round of probes when one is due (none by an uplink set to
    // never). Rounds start the probe's
    // time-out less than interval apart, so that an uplink that goes quiet
    // is out within one interval.
    void startProbes(const RelayAddress& relay, Clock::time_point now,
                     std::chrono::milliseconds interval);
    [[nodiscard]] Clock::time_point nextRound() const { return nextRound_; }
    // The probes whose end has come (each uplink's probeReady is then
    // spent), as each uplink's health saw it.
    std::vector<Probed> takeOutcomes(Clock::time_point now);
    // No probe of the round is still out.
    [[nodiscard]] bool roundIn() const;

    // MPTCP mode: marks backup the uplinks that are out or too slow beside
    // the best round trip (wantsBackup); those whose mark changed.
    std::vector<std::size_t> remarkBackups();

    // One of an uplink's connections' own TCP round trips.
    void noteRoundTrip(std::size_t index, double ms, Clock::time_point now);
    // Reads each uplink's bytes so far for the rate it carries: a few times
    // a second.
    void countCarried(Clock::time_point now);
    // What chooseUplink weighs, connections left at 0.
    [[nodiscard]] std::vector<UplinkLoad> loads(Clock::time_point now) const;
    // Whether the uplink takes new connections now (its health, its role
    // and the others'): its warm ones are kept only then.
    [[nodiscard]] bool takesNew(std::size_t index, Clock::time_point now) const;
    // Each uplink's figures; subflows counted from 0 in MPTCP mode.
    [[nodiscard]] std::vector<UplinkStats> stats(bool mptcp) const;
    // MPTCP mode: adds to each uplink's subflows those of one connection
    // whose source address is the uplink's.
    void countSubflows(const std::vector<sockaddr_storage>& sources,
                       std::vector<UplinkStats>& stats) const;

  private:
    std::vector<Uplink> uplinks_;
    std::chrono::milliseconds probeTimeout_;
    Clock::time_point nextRound_{};
    std::optional<CapMeter> caps_;
};

} // namespace corridex
