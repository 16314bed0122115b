// The tunnel's data caps as they run: each capped uplink's count, fed the
// bytes it carries, checked against the calendar a few times a second, and
// kept in the record (cap_record.h) every few seconds while it grows and at
// the end, so that a crash loses at most those seconds' count.
#pragma once

#include "tunnel/events/tunnel_event.h"
#include "tunnel/uplinks/cap_record.h"
#include "tunnel/uplinks/data_cap.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corridex {

struct UplinkCap {
    std::string interface;
    std::uint64_t bytes = 0;
    friend bool operator==(const UplinkCap&, const UplinkCap&) = default;
};

// Today by the local calendar.
CivilDate localToday(std::chrono::system_clock::time_point now);

class CapMeter {
  public:
    using Clock = std::chrono::steady_clock;

    // uplinks in the tunnel's order; record empty: nothing kept.
    CapMeter(const std::vector<std::string>& uplinks, const std::vector<UplinkCap>& caps,
             CapPeriod period, std::string record, const CivilDate& today);
    // The last count written.
    ~CapMeter();
    CapMeter(const CapMeter&) = delete;
    CapMeter& operator=(const CapMeter&) = delete;

    void add(std::size_t uplink, std::uint64_t bytes);
    // Whether the uplink is at its cap: it takes no new connection.
    [[nodiscard]] bool reached(std::size_t uplink) const;
    [[nodiscard]] const CapCount* count(std::size_t uplink) const;

    // The notices due, and the record written when due.
    std::vector<TunnelEvent> check(const CivilDate& today, Clock::time_point now);
    // Writes the record when a count changed since it was last written.
    std::optional<Reason> flush();

  private:
    std::vector<std::string> uplinks_;
    std::vector<std::optional<CapCount>> counts_;
    std::string record_;
    std::vector<CapRecordEntry> others_; // the record's lines of other uplinks, kept as they are
    bool changed_ = false;
    bool failureSaid_ = false;
    Clock::time_point written_{};
};

} // namespace corridex
