#include "app/tunnel_rates.h"

#include <algorithm>

namespace corridex {
namespace {

double perSecond(std::uint64_t now, std::uint64_t before, double seconds) {
    return now >= before && seconds > 0 ? static_cast<double>(now - before) / seconds : 0;
}

void trim(RateSeries& series, TunnelRates::Clock::time_point now) {
    while (!series.points.empty() && now - series.points.front().at > TunnelRates::span) {
        series.points.pop_front();
    }
}

} // namespace

void TunnelRates::add(const TunnelStats& stats, Clock::time_point at) {
    Reading reading{at, {stats.bytesDown, stats.bytesUp}, {}};
    for (const UplinkStats& uplink : stats.uplinks) {
        reading.uplinks.emplace_back(uplink.interface, Counted{uplink.bytesDown, uplink.bytesUp});
    }
    if (previous_ && at > previous_->at) {
        const double seconds = std::chrono::duration<double>(at - previous_->at).count();
        const auto point = [&](const Counted& now, const Counted& before) {
            return RatePoint{at, perSecond(now.down, before.down, seconds),
                             perSecond(now.up, before.up, seconds)};
        };
        totals_.points.push_back(point(reading.totals, previous_->totals));
        for (const auto& entry : reading.uplinks) {
            const std::string& interface = entry.first;
            const Counted& counted = entry.second;
            const auto before =
                std::find_if(previous_->uplinks.begin(), previous_->uplinks.end(),
                             [&](const auto& seen) { return seen.first == interface; });
            auto series =
                std::find_if(uplinks_.begin(), uplinks_.end(),
                             [&](const RateSeries& kept) { return kept.interface == interface; });
            if (series == uplinks_.end()) {
                series = uplinks_.insert(uplinks_.end(), RateSeries{interface, {}});
            }
            series->points.push_back(before != previous_->uplinks.end()
                                         ? point(counted, before->second)
                                         : RatePoint{at, 0, 0});
        }
    } else if (previous_ && at <= previous_->at) {
        return; // not a later reading
    }
    previous_ = std::move(reading);
    trim(totals_, at);
    for (RateSeries& series : uplinks_) {
        trim(series, at);
    }
    // An uplink no longer in the figures goes once its points have.
    std::erase_if(uplinks_, [](const RateSeries& series) { return series.points.empty(); });
}

void TunnelRates::clear() {
    uplinks_.clear();
    totals_.points.clear();
    previous_.reset();
}

} // namespace corridex
