// Whether an uplink takes new tunnel connections, from its probes to the
// relay: out after one probe that got no answer (so within one probe
// interval of going quiet), back after two answered probes in a row. Before
// its first probe an uplink is taken on trust.
#pragma once

#include <optional>

namespace corridex {

class UplinkHealth {
  public:
    enum class State { unknown, up, out };
    enum class Change { none, wentOut, cameBack };

    // One probe's outcome: its round trip when the relay answered.
    Change observe(std::optional<double> roundTripMs);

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

} // namespace corridex
