// How a probe's figures and verdict read, the same in the text report, the
// window and the menu bar.
#pragma once

#include "probe/path_probe.h"

#include <optional>
#include <string>

namespace corridex {

// "24.3 ms", "10.0 %", or "-" when there is no figure.
std::string figureText(const std::optional<double>& value, const char* unit);

// "median 24.3 ms", "jitter 1.2 ms", "loss 10.0 %", "usable" or
// "not usable", and the last error, each a part of a path's summary line.
struct PathSummary {
    std::string median;
    std::string jitter;
    std::string loss;
    std::string verdict;
    std::string lastError; // empty when every attempt was answered
};
PathSummary pathSummary(const PathResult& path);

// "2 usable paths: en0 24 ms, en5 31 ms", "1 usable path: en0 24 ms",
// "0 usable paths".
std::string verdictText(const ProbeReport& report);

} // namespace corridex
