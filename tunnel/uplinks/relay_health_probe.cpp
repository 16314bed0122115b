#include "tunnel/uplinks/relay_health_probe.h"

namespace corridex {

std::optional<double> relayAnswerOf(const ConnectOutcome& outcome) {
    return outcome.error == 0 ? std::optional<double>(outcome.elapsedMs) : std::nullopt;
}

void RelayHealthProbe::start(const RelayAddress& relay, Clock::time_point now) {
    connect_ = TimedConnect(relay.address, relay.length,
                            {.interface = interface_, .resetOnClose = true}, now, now + timeout_);
}

std::optional<RelayHealthProbe::Outcome> RelayHealthProbe::check(Clock::time_point now,
                                                                 short ready) {
    const std::optional<ConnectOutcome> outcome = connect_.check(now, ready);
    if (!outcome) {
        return std::nullopt;
    }
    connect_ = {};
    return Outcome{relayAnswerOf(*outcome)};
}

} // namespace corridex
