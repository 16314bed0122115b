#include "report/rate_text.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace corridex {
namespace {

// Three figures at most, in decimal units: 999.96 reads as "1.0" of the
// next unit, not "1000".
std::string decimalText(double value, const char* const (&units)[4]) {
    value = std::max(value, 0.0);
    std::size_t unit = 0;
    while (unit + 1 < std::size(units) && value >= 999.95) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 || value >= 99.95 ? "%.0f %s" : "%.1f %s", value,
                  units[unit]);
    return text;
}

} // namespace

std::string rateText(double bytesPerSecond) {
    static constexpr const char* units[] = {"B/s", "kB/s", "MB/s", "GB/s"};
    return decimalText(bytesPerSecond, units);
}

std::string byteText(std::uint64_t bytes) {
    static constexpr const char* units[] = {"B", "kB", "MB", "GB"};
    return decimalText(static_cast<double>(bytes), units);
}

} // namespace corridex
