#include "probe/probe_figures.h"

#include <cstdio>

namespace corridex {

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

} // namespace corridex
