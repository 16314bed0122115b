#include "tunnel/uplinks/uplink_measures.h"

#include <algorithm>

namespace corridex {
namespace {

// Below this a second's rate says nothing of the link (a page, a probe).
constexpr double leastTelling = 64.0 * 1024;

} // namespace

void LowestRoundTrip::add(double ms, Clock::time_point now) {
    while (!samples_.empty() && samples_.back().second >= ms) {
        samples_.pop_back();
    }
    samples_.emplace_back(now, ms);
    while (samples_.size() > 1 && now - samples_.front().first > window_) {
        samples_.pop_front();
    }
    last_ = ms;
}

std::optional<double> LowestRoundTrip::lowest(Clock::time_point now) const {
    for (const auto& [at, ms] : samples_) {
        if (now - at <= window_) {
            return ms;
        }
    }
    return last_;
}

void CarriedRate::count(std::uint64_t bytes, Clock::time_point now) {
    if (!secondStart_) {
        secondStart_.emplace(now, bytes);
        return;
    }
    const std::chrono::duration<double> lasted = now - secondStart_->first;
    if (lasted < std::chrono::seconds(1)) {
        return;
    }
    seconds_.emplace_back(now, static_cast<double>(bytes - secondStart_->second) / lasted.count());
    secondStart_.emplace(now, bytes);
    while (!seconds_.empty() && now - seconds_.front().first > window_) {
        seconds_.pop_front();
    }
}

std::optional<double> CarriedRate::peakBytesPerSecond(Clock::time_point now) const {
    double peak = 0;
    for (const auto& [at, rate] : seconds_) {
        if (now - at <= window_) {
            peak = std::max(peak, rate);
        }
    }
    return peak >= leastTelling ? std::optional(peak) : std::nullopt;
}

} // namespace corridex
