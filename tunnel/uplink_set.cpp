#include "tunnel/uplink_set.h"

#include "system/socket_address.h"
#include "tunnel/tunnel_addresses.h"

#include <algorithm>
#include <utility>

namespace corridex {

UplinkSet::UplinkSet(const TunnelSettings& settings, int family,
                     std::chrono::milliseconds probeTimeout)
    : probeTimeout_(probeTimeout) {
    for (const std::string& interface : settings.uplinks) {
        const auto chosen = settings.roles.find(interface);
        const bool tether = std::find(settings.phoneTethers.begin(), settings.phoneTethers.end(),
                                      interface) != settings.phoneTethers.end() ||
                            isPhoneTether({}, linkDriverOf(interface));
        uplinks_.push_back(
            {.interface = interface,
             .addresses = uplinkAddresses(interface, family),
             .role = startingRole(chosen == settings.roles.end() ? std::nullopt
                                                                 : std::optional(chosen->second),
                                  tether),
             .phoneTether = tether,
             .health = UplinkHealth{},
             .probe = RelayHealthProbe(interface, probeTimeout),
             .trips = LowestRoundTrip{},
             .carried = CarriedRate{}});
        uplinks_.back().backup = uplinks_.back().role != UplinkRole::primary;
    }
}

void UplinkSet::meterCaps(const std::vector<UplinkCap>& caps, CapPeriod period, std::string record,
                          const CivilDate& today) {
    std::vector<std::string> interfaces;
    for (const Uplink& uplink : uplinks_) {
        interfaces.push_back(uplink.interface);
    }
    caps_.emplace(interfaces, caps, period, std::move(record), today);
}

bool UplinkSet::takesConnections(std::size_t index) const {
    return uplinks_[index].health.takesConnections() && !(caps_ && caps_->reached(index));
}

void UplinkSet::carry(std::size_t index, std::uint64_t up, std::uint64_t down) {
    uplinks_[index].up += up;
    uplinks_[index].down += down;
    if (caps_) {
        caps_->add(index, up + down);
    }
}

std::vector<TunnelEvent> UplinkSet::checkCaps(std::chrono::system_clock::time_point wall,
                                              Clock::time_point now) {
    return caps_ ? caps_->check(localToday(wall), now) : std::vector<TunnelEvent>{};
}

UplinkHealth::Change UplinkSet::linkLost(std::size_t index) {
    return uplinks_[index].health.linkLost();
}

void UplinkSet::probeNow(std::size_t index, const RelayAddress& relay, Clock::time_point now) {
    if (!uplinks_[index].probe.pending()) {
        uplinks_[index].probe.start(relay, now);
    }
}

void UplinkSet::startProbes(const RelayAddress& relay, Clock::time_point now,
                            std::chrono::milliseconds interval) {
    if (now < nextRound_) {
        return;
    }
    for (Uplink& uplink : uplinks_) {
        if (uplink.role != UplinkRole::never) {
            uplink.probe.start(relay, now);
        }
    }
    nextRound_ = now + interval - probeTimeout_;
}

std::vector<UplinkSet::Probed> UplinkSet::takeOutcomes(Clock::time_point now) {
    std::vector<Probed> probed;
    for (std::size_t i = 0; i < uplinks_.size(); ++i) {
        Uplink& uplink = uplinks_[i];
        const auto outcome = uplink.probe.check(now, std::exchange(uplink.probeReady, 0));
        if (outcome && outcome->roundTripMs) {
            uplink.trips.add(*outcome->roundTripMs, now);
        }
        if (outcome) {
            probed.push_back({i, uplink.health.observe(outcome->roundTripMs)});
        }
    }
    return probed;
}

bool UplinkSet::roundIn() const {
    return std::none_of(uplinks_.begin(), uplinks_.end(),
                        [](const Uplink& uplink) { return uplink.probe.pending(); });
}

std::vector<std::size_t> UplinkSet::remarkBackups() {
    double best = 1e9;
    for (const Uplink& uplink : uplinks_) {
        if (uplink.role == UplinkRole::primary && uplink.health.takesConnections() &&
            uplink.health.roundTripMs()) {
            best = std::min(best, *uplink.health.roundTripMs());
        }
    }
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < uplinks_.size(); ++i) {
        const bool backup =
            uplinks_[i].role != UplinkRole::primary || wantsBackup(uplinks_[i].health, best);
        if (backup != uplinks_[i].backup) {
            uplinks_[i].backup = backup;
            changed.push_back(i);
        }
    }
    return changed;
}

void UplinkSet::noteRoundTrip(std::size_t index, double ms, Clock::time_point now) {
    uplinks_[index].trips.add(ms, now);
}

void UplinkSet::countCarried(Clock::time_point now) {
    for (Uplink& uplink : uplinks_) {
        uplink.carried.count(uplink.up + uplink.down, now);
    }
}

std::vector<UplinkLoad> UplinkSet::loads(Clock::time_point now) const {
    std::vector<UplinkLoad> loads(uplinks_.size());
    for (std::size_t i = 0; i < uplinks_.size(); ++i) {
        loads[i].takesConnections = takesConnections(i);
        loads[i].roundTripMs = uplinks_[i].trips.lowest(now);
        loads[i].carriesBytesPerSecond = uplinks_[i].carried.peakBytesPerSecond(now);
        loads[i].role = uplinks_[i].role;
    }
    return loads;
}

bool UplinkSet::takesNew(std::size_t index, Clock::time_point now) const {
    return takesNewConnections(loads(now), index);
}

std::vector<UplinkStats> UplinkSet::stats(bool mptcp) const {
    std::vector<UplinkStats> all;
    for (std::size_t i = 0; i < uplinks_.size(); ++i) {
        const Uplink& uplink = uplinks_[i];
        UplinkStats each;
        each.interface = uplink.interface;
        each.state = healthStateName(uplink.health.state());
        each.healthMs = uplink.health.roundTripMs();
        each.bytesUp = uplink.up;
        each.bytesDown = uplink.down;
        each.backup = uplink.backup;
        each.role = uplink.role;
        if (mptcp) {
            each.subflows = 0;
        } else if (const CapCount* count = caps_ ? caps_->count(i) : nullptr) {
            each.capBytes = count->cap();
            each.usedBytes = count->used();
        }
        all.push_back(std::move(each));
    }
    return all;
}

void UplinkSet::countSubflows(const std::vector<sockaddr_storage>& sources,
                              std::vector<UplinkStats>& stats) const {
    for (const sockaddr_storage& source : sources) {
        for (std::size_t i = 0; i < uplinks_.size(); ++i) {
            for (const sockaddr_storage& own : uplinks_[i].addresses) {
                if (sameAddress(own, source)) {
                    ++*stats[i].subflows;
                }
            }
        }
    }
}

} // namespace corridex
