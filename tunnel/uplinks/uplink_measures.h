// What the spread rule reads of an uplink over a window of time, so that one
// sample taken behind a full queue does not decide where the next
// connections go: the lowest round trip (the path's own, without the
// queue), and the most it has carried in a second (what it can carry).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace corridex {

// The lowest of the round trips seen over the last window: the health
// probes' connects and the connections' own TCP round trips. A queue only
// ever adds to a round trip, so the lowest is the path's.
class LowestRoundTrip {
  public:
    using Clock = std::chrono::steady_clock;
    explicit LowestRoundTrip(std::chrono::seconds window = std::chrono::seconds(60))
        : window_(window) {}

    void add(double ms, Clock::time_point now);
    // The lowest within the window; the last one seen once the window has
    // none (a path that went quiet keeps its last figure).
    [[nodiscard]] std::optional<double> lowest(Clock::time_point now) const;

  private:
    std::chrono::seconds window_;
    // Ascending by round trip from the front, each newer than the one
    // before it: a sample with a newer, lower one behind it can never be
    // the lowest again, so it is dropped (a monotonic queue).
    std::deque<std::pair<Clock::time_point, double>> samples_;
    std::optional<double> last_;
};

// The most bytes a second an uplink carried (both ways) over the last
// window, from its byte counts read now and then; nothing until it carried
// enough to say (a light load says nothing of what a link can carry).
class CarriedRate {
  public:
    using Clock = std::chrono::steady_clock;
    explicit CarriedRate(std::chrono::seconds window = std::chrono::seconds(30))
        : window_(window) {}

    // The uplink's bytes so far (up and down together).
    void count(std::uint64_t bytes, Clock::time_point now);
    [[nodiscard]] std::optional<double> peakBytesPerSecond(Clock::time_point now) const;

  private:
    std::chrono::seconds window_;
    std::optional<std::pair<Clock::time_point, std::uint64_t>> secondStart_;
    std::deque<std::pair<Clock::time_point, double>> seconds_; // each whole second's rate
};

} // namespace corridex
