#include "probe/probe_figures.h"

#include <cstdio>

namespace corridex {
namespace {

std::string wholeMilliseconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f ms", value);
    return text;
}

} // namespace

std::string figureText(const std::optional<double>& value, const char* unit) {
    if (!value) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%s", *value, unit);
    return text;
}

PathSummary pathSummary(const PathResult& path) {
    return {"median " + figureText(path.medianMs, " ms"),
            "jitter " + figureText(path.jitterMs, " ms"),
            "loss " + figureText(path.lossPercent, " %"), path.usable ? "usable" : "not usable",
            path.lastError};
}

std::string verdictText(const ProbeReport& report) {
    std::string text = std::to_string(report.usable.size()) +
                       (report.usable.size() == 1 ? " usable path" : " usable paths");
    for (std::size_t i = 0; i < report.usable.size(); ++i) {
        text += i == 0 ? ": " : ", ";
        text += report.usable[i].first + " " + wholeMilliseconds(report.usable[i].second);
    }
    return text;
}

} // namespace corridex
