#include "report/path_test_report.h"

#include "report/json_document.h"
#include "report/rate_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corridex {
namespace {

// Below half the best uplink's download an uplink holds the others back:
// spread mode's connections by it are that slow, and MPTCP waits on it.
constexpr double holdsBackBelow = 0.5;
// A mode that gives this much more than the best uplink alone is worth it.
constexpr double worthIt = 1.2;

std::string msText(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", ms);
    return text;
}

JsonDocument figure(const std::optional<double>& value, double step) {
    return value ? JsonDocument(std::round(*value / step) * step) : JsonDocument(nullptr);
}

JsonDocument manyJson(const ManyFigures& many) {
    return {{"connections", many.connections},
            {"downloadBytesPerSecond", figure(many.downloadBytesPerSecond, 1)}};
}

// The fastest and the slowest uplink alone, by their downloads.
struct Extremes {
    const UplinkFigures* best = nullptr;
    const UplinkFigures* worst = nullptr;
};

Extremes extremesOf(const std::vector<UplinkFigures>& uplinks) {
    Extremes found;
    for (const UplinkFigures& uplink : uplinks) {
        if (!uplink.downloadBytesPerSecond) {
            continue;
        }
        if (found.best == nullptr ||
            *uplink.downloadBytesPerSecond > *found.best->downloadBytesPerSecond) {
            found.best = &uplink;
        }
        if (found.worst == nullptr ||
            *uplink.downloadBytesPerSecond < *found.worst->downloadBytesPerSecond) {
            found.worst = &uplink;
        }
    }
    return found;
}

// A rate measured, or 0 for none (a measured one is above 0).
double rateOr0(const std::optional<double>& rate) {
    return rate.value_or(0.0);
}

void adviseModes(const PathTestResult& result, const Extremes& extremes,
                 std::vector<std::string>& advice) {
    const double best = extremes.best ? rateOr0(extremes.best->downloadBytesPerSecond) : 0.0;
    const double spread = rateOr0(result.spread.downloadBytesPerSecond);
    const double mptcp = result.mptcp ? rateOr0(result.mptcp->downloadBytesPerSecond) : 0.0;
    if (best > 0) {
        advice.push_back("One download in spread mode uses one uplink: " + rateText(best) + " by " +
                         extremes.best->interface + ", the fastest.");
    }
    const std::string many = std::to_string(result.spread.connections) + " downloads";
    advice.push_back(spread > 0 ? many + " in spread mode: " + rateText(spread) + "."
                                : many + " in spread mode: none got through (" +
                                      result.spread.error + ").");
    if (!result.mptcp) {
        advice.emplace_back("One download in MPTCP mode: not on this system, which offers "
                            "applications no MPTCP.");
    } else {
        advice.push_back(mptcp > 0 ? "One download in MPTCP mode: " + rateText(mptcp) + "."
                                   : "One download in MPTCP mode: nothing got through (" +
                                         result.mptcp->error + ").");
    }
    if (best > 0 && mptcp > 0) {
        advice.push_back(mptcp >= worthIt * best
                             ? "For one big download, MPTCP mode gives the most."
                             : "For one big download, MPTCP mode adds little over " +
                                   extremes.best->interface + " alone here.");
    }
    if (best > 0 && spread > 0) {
        advice.push_back(spread >= worthIt * best
                             ? "For many connections, spread mode adds the uplinks up."
                             : "For many connections, spread mode adds little over " +
                                   extremes.best->interface + " alone here.");
    }
}

void adviseUplinks(const PathTestResult& result, const Extremes& extremes,
                   std::vector<std::string>& advice) {
    for (const UplinkFigures& uplink : result.uplinks) {
        if (!uplink.downloadBytesPerSecond && !uplink.error.empty()) {
            advice.push_back(uplink.interface + " carried no test download: " + uplink.error + ".");
        }
    }
    if (extremes.best != nullptr && extremes.worst != extremes.best) {
        const UplinkFigures& best = *extremes.best;
        const UplinkFigures& worst = *extremes.worst;
        if (*worst.downloadBytesPerSecond < holdsBackBelow * *best.downloadBytesPerSecond) {
            advice.push_back(worst.interface + " holds the others back: " +
                             rateText(*worst.downloadBytesPerSecond) + " against " +
                             best.interface + "'s " + rateText(*best.downloadBytesPerSecond) +
                             "; the connections spread mode gives it are that slow, and MPTCP "
                             "waits on it.");
        } else {
            advice.emplace_back("No uplink holds the others back: their downloads are within a "
                                "factor of two of each other.");
        }
        if (worst.roundTripMs && best.roundTripMs && *worst.roundTripMs > 3 * *best.roundTripMs &&
            *worst.roundTripMs > *best.roundTripMs + 50) {
            advice.push_back(worst.interface + "'s round trip to the relay is " +
                             msText(*worst.roundTripMs) + " against " + best.interface + "'s " +
                             msText(*best.roundTripMs) + ".");
        }
    }
    for (const UplinkFigures& uplink : result.uplinks) {
        if (uplink.mptcp == false) {
            advice.push_back(uplink.interface +
                             " carries no MPTCP: its path fell back to TCP (its provider or a "
                             "middlebox strips MPTCP, or the relay does not speak it), so MPTCP "
                             "mode cannot use it.");
        }
    }
    // An uplink that carries MPTCP but had no subflow in the MPTCP download:
    // it has no endpoint (adding one needs CAP_NET_ADMIN).
    if (result.mptcp && result.mptcp->downloadBytesPerSecond &&
        !result.mptcpSubflowUplinks.empty()) {
        for (const UplinkFigures& uplink : result.uplinks) {
            if (uplink.mptcp == true &&
                std::find(result.mptcpSubflowUplinks.begin(), result.mptcpSubflowUplinks.end(),
                          uplink.interface) == result.mptcpSubflowUplinks.end()) {
                advice.push_back("The MPTCP download had no subflow by " + uplink.interface +
                                 ": it has no MPTCP endpoint (adding one needs CAP_NET_ADMIN).");
            }
        }
    }
    const bool everyOne =
        !result.uplinks.empty() &&
        std::all_of(result.uplinks.begin(), result.uplinks.end(),
                    [](const UplinkFigures& uplink) { return uplink.mptcp == true; });
    if (everyOne) {
        advice.emplace_back("Every uplink carries MPTCP.");
    }
}

} // namespace

std::vector<std::string> pathTestAdvice(const PathTestResult& result) {
    std::vector<std::string> advice;
    const Extremes extremes = extremesOf(result.uplinks);
    adviseModes(result, extremes, advice);
    adviseUplinks(result, extremes, advice);
    return advice;
}

std::string pathTestJson(const PathTestResult& result) {
    JsonDocument uplinks = JsonDocument::array();
    for (const UplinkFigures& uplink : result.uplinks) {
        uplinks.push_back(
            {{"interface", uplink.interface},
             {"roundTripMs", figure(uplink.roundTripMs, 0.01)},
             {"downloadBytesPerSecond", figure(uplink.downloadBytesPerSecond, 1)},
             {"uploadBytesPerSecond", figure(uplink.uploadBytesPerSecond, 1)},
             {"mptcp", uplink.mptcp ? JsonDocument(*uplink.mptcp) : JsonDocument(nullptr)}});
    }
    JsonDocument document = {{"uplinks", uplinks}, {"spread", manyJson(result.spread)}};
    document["mptcp"] = result.mptcp ? manyJson(*result.mptcp) : JsonDocument(nullptr);
    document["advice"] = pathTestAdvice(result);
    return dumped(document, -1);
}

std::string pathTestText(const PathTestResult& result) {
    std::string text;
    const auto or_ = [](const std::optional<double>& value, const auto& form) {
        return value ? form(*value) : std::string("—");
    };
    for (const UplinkFigures& uplink : result.uplinks) {
        text += uplink.interface + ": round trip " + or_(uplink.roundTripMs, msText) + ", ↓ " +
                or_(uplink.downloadBytesPerSecond, rateText) + ", ↑ " +
                or_(uplink.uploadBytesPerSecond, rateText) + ", MPTCP " +
                (uplink.mptcp ? (*uplink.mptcp ? "yes" : "no (fell back to TCP)") : "not tried") +
                "\n";
    }
    text += "spread, " + std::to_string(result.spread.connections) + " connections: ↓ " +
            or_(result.spread.downloadBytesPerSecond, rateText) + "\n";
    if (result.mptcp) {
        text +=
            "mptcp, 1 connection: ↓ " + or_(result.mptcp->downloadBytesPerSecond, rateText) + "\n";
    }
    text += "\n";
    for (const std::string& sentence : pathTestAdvice(result)) {
        text += sentence + "\n";
    }
    return text;
}

std::string pathTestProgressLine(const PathTestProgress& progress) {
    return "tunnel test " + std::to_string(progress.step) + "/" + std::to_string(progress.steps) +
           ": " + progress.what;
}

} // namespace corridex
