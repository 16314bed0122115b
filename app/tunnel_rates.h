// The tunnel's rates over the last five minutes, made from the cumulative
// byte counts of its figures: per uplink and in all, one point per reading.
// The service keeps one, so that every view draws the same history and none
// keeps its own.
#pragma once

#include "tunnel/tunnel_stats.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace corridex {

struct RatePoint {
    std::chrono::steady_clock::time_point at;
    double down = 0; // bytes a second, to the client
    double up = 0;
};

struct RateSeries {
    std::string interface; // empty for the totals
    std::deque<RatePoint> points;
    // The last point's rates, zero before the second reading.
    [[nodiscard]] double down() const { return points.empty() ? 0 : points.back().down; }
    [[nodiscard]] double up() const { return points.empty() ? 0 : points.back().up; }
};

class TunnelRates {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes span{5};

    // One reading at at: a point per uplink (in the figures' order) and for
    // the totals, from the bytes since the previous reading; points older
    // than span go. A count that went back (a new tunnel) starts again.
    void add(const TunnelStats& stats, Clock::time_point at);
    void clear();

    [[nodiscard]] const std::vector<RateSeries>& uplinks() const { return uplinks_; }
    [[nodiscard]] const RateSeries& totals() const { return totals_; }
    [[nodiscard]] bool empty() const { return totals_.points.empty(); }

  private:
    struct Counted {
        std::uint64_t down = 0;
        std::uint64_t up = 0;
    };
    struct Reading {
        Clock::time_point at;
        Counted totals;
        std::vector<std::pair<std::string, Counted>> uplinks;
    };

    std::vector<RateSeries> uplinks_;
    RateSeries totals_;
    std::optional<Reading> previous_;
};

} // namespace corridex
