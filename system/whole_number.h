// A whole number within bounds: the command line's counts and intervals, the
// dates of the data caps' record.
#pragma once

#include <charconv>
#include <optional>
#include <string_view>

namespace corridex {

// The number value spells, all of it, when it lies from least to most.
inline std::optional<int> wholeNumber(std::string_view value, int least, int most) {
    int number = 0;
    const auto [end, failed] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (failed != std::errc() || end != value.data() + value.size() || number < least ||
        number > most) {
        return std::nullopt;
    }
    return number;
}

} // namespace corridex
