#include "tunnel/uplinks/uplink_health.h"

namespace corridex {

UplinkHealth::Change UplinkHealth::linkLost() {
    goodInARow_ = 0;
    const bool wasIn = state_ != State::out;
    state_ = State::out;
    return wasIn ? Change::wentOut : Change::none;
}

UplinkHealth::Change UplinkHealth::observe(std::optional<double> roundTripMs) {
    if (!roundTripMs) {
        return linkLost();
    }
    roundTripMs_ = roundTripMs;
    ++goodInARow_;
    if (state_ == State::out) {
        if (goodInARow_ < 2) {
            return Change::none;
        }
        state_ = State::up;
        return Change::cameBack;
    }
    state_ = State::up;
    return Change::none;
}

bool wantsBackup(const UplinkHealth& health, double bestRoundTripMs) {
    if (!health.takesConnections()) {
        return true;
    }
    const double trip = health.roundTripMs().value_or(bestRoundTripMs);
    return trip > 5 * bestRoundTripMs && trip >= bestRoundTripMs + 400;
}

const char* healthStateName(UplinkHealth::State state) {
    switch (state) {
    case UplinkHealth::State::unknown:
        return "unknown";
    case UplinkHealth::State::up:
        return "up";
    case UplinkHealth::State::out:
        return "out";
    }
    return "unknown";
}

} // namespace corridex
