#include "app/tunnel_notices.h"

namespace corridex {

std::optional<PathNotice> TunnelNotices::observe(const TunnelEvent& event, Clock::time_point now) {
    std::optional<PathNotice> notice;
    switch (event.kind) {
    case TunnelEventKind::uplinkOut:
        notice = PathNotice{event.interface + " is out of the tunnel", event.detail};
        break;
    case TunnelEventKind::uplinkBack:
        notice = PathNotice{event.interface + " is back in the tunnel", event.detail};
        break;
    case TunnelEventKind::relayState:
        // "ready: …" and "unknown" say nothing is wrong.
        if (event.detail.starts_with("ready") || event.detail == "unknown") {
            return std::nullopt;
        }
        notice = PathNotice{"The relay is not ready", event.detail};
        break;
    default:
        return std::nullopt;
    }
    const auto key = std::make_pair(event.kind, event.interface);
    const auto last = lastNotice_.find(key);
    if (last != lastNotice_.end() && now - last->second < quietPeriod) {
        return std::nullopt;
    }
    lastNotice_[key] = now;
    return notice;
}

} // namespace corridex
