// When the tunnel's events deserve a system notice: the relay not ready (and
// why), an uplink out and back. At most one per event and path in a quiet
// minute, so that a flapping uplink or a relay that comes and goes is not a
// stream of notices. A pure rule on a given clock, in the style of
// PathNotices, whose notice it gives.
#pragma once

#include "app/path_notices.h"
#include "tunnel/events/tunnel_event.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace corridex {

class TunnelNotices {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::minutes quietPeriod{1};

    // The notice this event brings at now, if any: "up1 is out of the
    // tunnel", "up1 is back in the tunnel", "The relay is not ready" with
    // the event's detail (why) as its body. The relay's becoming ready is
    // no notice, nor any other event.
    std::optional<PathNotice> observe(const TunnelEvent& event, Clock::time_point now);

  private:
    // Per kind of notice and path ("" for the relay).
    std::map<std::pair<TunnelEventKind, std::string>, Clock::time_point> lastNotice_;
};

} // namespace corridex
