// Whether an uplink takes new tunnel connections, from its probes to the
// relay: out after one probe that got no answer (so within one probe
// interval of going quiet) or at once when the change monitor sees its link
// go down or lose its address, back after two answered probes in a row. Before
// its first probe an uplink is taken on trust. And when MPTCP mode marks
// it backup.
#pragma once

#include <optional>

namespace corridex {

class UplinkHealth {
  public:
    enum class State { unknown, up, out };
    enum class Change { none, wentOut, cameBack };

    // One probe's outcome: its round trip when the relay answered.
    Change observe(std::optional<double> roundTripMs);
    // Its link went down or lost its address.
    Change linkLost();

    [[nodiscard]] State state() const { return state_; }
    [[nodiscard]] bool takesConnections() const { return state_ != State::out; }
    // The last answered probe's round trip.
    [[nodiscard]] std::optional<double> roundTripMs() const { return roundTripMs_; }

  private:
    State state_ = State::unknown;
    int goodInARow_ = 0;
    std::optional<double> roundTripMs_;
};

const char* healthStateName(UplinkHealth::State state);

// MPTCP mode's rule for a backup subflow, against the best round trip of
// the uplinks in use: the uplink is out, or so slow that waiting on it costs
// more than its capacity adds. A slower path still adds to one download: in
// the lab, 20 Mbit/s at 20 ms with 4 Mbit/s at 150 or 300 ms carried more
// with both subflows in use than with the slow one as backup, and less only
// once the slow one's round trip reached 600 ms. So: over five times the
// best one's and at least 400 ms more.
bool wantsBackup(const UplinkHealth& health, double bestRoundTripMs);

} // namespace corridex
