#include "app/tunnel_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corridex {
namespace {

const RateSeries* seriesOf(const TunnelRates& rates, const std::string& interface) {
    const auto& all = rates.uplinks();
    const auto found = std::find_if(all.begin(), all.end(), [&](const RateSeries& series) {
        return series.interface == interface;
    });
    return found != all.end() ? &*found : nullptr;
}

std::string bothWays(double down, double up) {
    return "\u2193 " + rateText(down) + " \u2191 " + rateText(up);
}

// "cap 15.2 MB of 20.0 MB", or "at its cap" once it takes no new connection.
std::string capPart(std::uint64_t cap, std::uint64_t used) {
    return used >= cap ? "at its cap" : "cap " + byteText(used) + " of " + byteText(cap);
}

} // namespace

TunnelState tunnelState(bool running, const TunnelStats* stats) {
    if (!running) {
        return TunnelState::off;
    }
    return stats != nullptr && stats->relay == "ready" ? TunnelState::carrying
                                                       : TunnelState::relayNotReady;
}

std::string tunnelTotalsLine(const TunnelStats& stats) {
    return "Carried \u2193 " + byteText(stats.bytesDown) + " \u2191 " + byteText(stats.bytesUp) +
           " \u00b7 " + std::to_string(stats.connections) +
           (stats.connections == 1 ? " connection open" : " connections open") + " \u00b7 " +
           std::to_string(stats.connectionsServed) + " served";
}

std::string TunnelUplinkRow::text() const {
    std::string joined = interface;
    for (const std::string& part : parts) {
        joined += " \u00b7 " + part;
    }
    return joined;
}

std::vector<TunnelUplinkRow> tunnelUplinkRows(const TunnelStats& stats, const TunnelRates& rates) {
    double carried = 0;
    for (const UplinkStats& uplink : stats.uplinks) {
        if (const RateSeries* series = seriesOf(rates, uplink.interface)) {
            carried += series->down() + series->up();
        }
    }
    std::vector<TunnelUplinkRow> rows;
    rows.reserve(stats.uplinks.size());
    for (const UplinkStats& uplink : stats.uplinks) {
        TunnelUplinkRow row{uplink.interface, {}, uplink.state == "out"};
        if (row.out) {
            row.parts.emplace_back("out");
        } else if (uplink.subflows) {
            row.parts.push_back(std::to_string(*uplink.subflows) +
                                (*uplink.subflows == 1 ? " subflow" : " subflows"));
            if (uplink.backup && uplink.role != UplinkRole::backup) {
                row.parts.emplace_back("backup"); // its endpoint marked so, whatever its role
            }
        } else {
            const RateSeries* series = seriesOf(rates, uplink.interface);
            const double down = series != nullptr ? series->down() : 0;
            const double up = series != nullptr ? series->up() : 0;
            row.parts.push_back(bothWays(down, up));
            const long share = carried > 0 ? std::lround((down + up) * 100 / carried) : 0;
            row.parts.push_back(std::to_string(share) + " %");
        }
        if (uplink.role != UplinkRole::primary) {
            row.parts.emplace_back(uplinkRoleName(uplink.role));
        }
        if (uplink.capBytes) {
            row.parts.push_back(capPart(*uplink.capBytes, uplink.usedBytes.value_or(0)));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

std::string tunnelLine(bool running, const TunnelStats* stats, const TunnelRates& rates) {
    if (!running) {
        return "Tunnel: off";
    }
    if (stats == nullptr) {
        return "Tunnel: starting\u2026";
    }
    if (stats->relay != "ready") {
        return "Tunnel: relay " +
               (stats->relay == "unknown" ? std::string("not checked yet") : stats->relay);
    }
    const auto total = static_cast<long>(stats->uplinks.size());
    const auto in = std::count_if(stats->uplinks.begin(), stats->uplinks.end(),
                                  [](const UplinkStats& uplink) { return uplink.state != "out"; });
    std::string count =
        in == total ? std::to_string(total) : std::to_string(in) + " of " + std::to_string(total);
    count += total == 1 ? " uplink" : " uplinks";
    return "Tunnel: " + count + " \u00b7 " + bothWays(rates.totals().down(), rates.totals().up());
}

std::vector<std::string> tunnelTooltipLines(bool running, const TunnelStats* stats,
                                            const TunnelRates& rates) {
    if (!running) {
        return {};
    }
    std::vector<std::string> lines{tunnelLine(running, stats, rates)};
    if (stats != nullptr && stats->relay == "ready") {
        for (const TunnelUplinkRow& row : tunnelUplinkRows(*stats, rates)) {
            lines.push_back(row.text());
        }
    }
    return lines;
}

} // namespace corridex
