// Turns a burst of change messages into one scan. One change arrives as a
// burst (an `ip` command gives a few messages within milliseconds, joining a
// Wi-Fi network dozens over a second or two): the scan is due once no message
// has come for the quiet time, or the longest wait after the burst's first
// message has passed, whichever is earlier.
#pragma once

#include <chrono>
#include <optional>

namespace corridex {

class ChangeDebounce {
  public:
    using Clock = std::chrono::steady_clock;

    explicit ChangeDebounce(std::chrono::milliseconds quiet = std::chrono::milliseconds(500),
                            std::chrono::milliseconds longest = std::chrono::milliseconds(2000))
        : quiet_(quiet), longest_(longest) {}

    void noteChange(Clock::time_point at);
    // When the running burst's scan is due; nothing when no burst runs.
    [[nodiscard]] std::optional<Clock::time_point> due() const;
    // True once per burst, when its scan is due at now; the burst then ends.
    bool takeDue(Clock::time_point now);

  private:
    std::chrono::milliseconds quiet_;
    std::chrono::milliseconds longest_;
    std::optional<Clock::time_point> first_;
    Clock::time_point last_{};
};

} // namespace corridex
