#include "report/tunnel_report.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace corridex {
namespace {

std::string utcText(std::chrono::system_clock::time_point at) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm parts{};
    ::gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

double rounded(double value) {
    return std::round(value * 10) / 10;
}

std::string bytesText(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1'000'000) {
        std::snprintf(text, sizeof text, "%.1f kB", static_cast<double>(bytes) / 1e3);
    } else if (bytes < 1'000'000'000) {
        std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    } else {
        std::snprintf(text, sizeof text, "%.2f GB", static_cast<double>(bytes) / 1e9);
    }
    return text;
}

} // namespace

std::string tunnelJsonLine(const TunnelStats& stats, const std::vector<TunnelEvent>& events,
                           std::chrono::system_clock::time_point at) {
    nlohmann::ordered_json line;
    line["at"] = utcText(at);
    line["mode"] = stats.mode;
    line["listen"] = stats.listen;
    line["relay"] = stats.relay;
    line["uplinks"] = nlohmann::ordered_json::array();
    for (const UplinkStats& uplink : stats.uplinks) {
        nlohmann::ordered_json each;
        each["interface"] = uplink.interface;
        each["state"] = uplink.state;
        each["role"] = uplinkRoleName(uplink.role);
        each["healthMs"] = uplink.healthMs ? nlohmann::ordered_json(rounded(*uplink.healthMs))
                                           : nlohmann::ordered_json(nullptr);
        if (uplink.subflows) {
            each["subflows"] = *uplink.subflows;
            each["backup"] = uplink.backup;
        } else {
            each["bytesUp"] = uplink.bytesUp;
            each["bytesDown"] = uplink.bytesDown;
            each["connections"] = uplink.connections;
            each["capBytes"] = uplink.capBytes ? nlohmann::ordered_json(*uplink.capBytes)
                                               : nlohmann::ordered_json(nullptr);
            each["usedBytes"] = uplink.usedBytes ? nlohmann::ordered_json(*uplink.usedBytes)
                                                 : nlohmann::ordered_json(nullptr);
        }
        line["uplinks"].push_back(std::move(each));
    }
    nlohmann::ordered_json totals;
    totals["bytesUp"] = stats.bytesUp;
    totals["bytesDown"] = stats.bytesDown;
    totals["connections"] = stats.connections;
    totals["served"] = stats.connectionsServed;
    totals["warm"] = stats.warmUpstreams;
    if (stats.subflows) {
        totals["subflows"] = *stats.subflows;
    }
    line["totals"] = std::move(totals);
    line["events"] = nlohmann::ordered_json::array();
    for (const TunnelEvent& event : events) {
        nlohmann::ordered_json each;
        each["event"] = tunnelEventName(event.kind);
        if (!event.interface.empty()) {
            each["interface"] = event.interface;
        }
        each["detail"] = event.detail;
        line["events"].push_back(std::move(each));
    }
    return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::string tunnelStatusLine(const TunnelStats& stats) {
    // Appended piece by piece: GCC 12 at -O3 misreads "literal" + string&&
    // as an overlapping copy (-Wrestrict).
    std::string line = stats.mode;
    line.append(" · relay ").append(stats.relay);
    line.append(" · ").append(std::to_string(stats.connections)).append(" open");
    for (const UplinkStats& uplink : stats.uplinks) {
        line.append(" · ").append(uplink.interface);
        if (uplink.role != UplinkRole::primary) {
            line.append(" (").append(uplinkRoleName(uplink.role)).append(")");
        }
        line.append(" ").append(uplink.state);
        if (uplink.healthMs) {
            line.append(" ").append(std::to_string(std::lround(*uplink.healthMs))).append(" ms");
        }
        if (uplink.subflows) {
            line.append(" ").append(std::to_string(*uplink.subflows)).append(" subflows");
            if (uplink.backup) {
                line.append(" backup");
            }
        } else {
            line.append(" ").append(std::to_string(uplink.connections)).append(" conn ↑");
            line.append(bytesText(uplink.bytesUp)).append(" ↓").append(bytesText(uplink.bytesDown));
            if (uplink.capBytes && uplink.usedBytes) {
                line.append(" cap ").append(bytesText(*uplink.usedBytes)).append("/");
                line.append(bytesText(*uplink.capBytes));
            }
        }
    }
    line.append(" · total ↑").append(bytesText(stats.bytesUp));
    return line.append(" ↓").append(bytesText(stats.bytesDown));
}

std::string tunnelEventLine(const TunnelEvent& event) {
    return "corridex: " + std::string(tunnelEventName(event.kind)) +
           (event.interface.empty() ? "" : " " + event.interface) + ": " + event.detail + "\n";
}

} // namespace corridex
