// Work whose timing is measured (a probe's round trips) keeps the system
// from deferring it while it runs. On the Mac an agent with no window on
// screen is App Nap's: its timers are coalesced and its priority lowered,
// which would lengthen every measured round trip; an activity begun with
// NSProcessInfo -beginActivityWithOptions:reason: (user-initiated, allowing
// idle sleep, latency-critical) holds App Nap off until it ends. Elsewhere
// there is nothing to hold off.
#pragma once

namespace corridex {

class TimingActivity {
  public:
    explicit TimingActivity(const char* reason);
    TimingActivity(const TimingActivity&) = delete;
    TimingActivity& operator=(const TimingActivity&) = delete;
    ~TimingActivity();

  private:
    [[maybe_unused]] void* token_ = nullptr; // the Mac's activity object; unused elsewhere
};

} // namespace corridex
