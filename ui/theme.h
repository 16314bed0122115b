// The fixed palette, as plain colour values with no toolkit in them: the scan
// core gives each card one of these as its fill, and the window converts them
// to the toolkit's colours when it draws.
#pragma once

#include <string_view>

namespace corridex {

struct ThemeColor {
    std::string_view name; // the member's name, as the report prints it
    double red;
    double green;
    double blue;
    double alpha = 1.0;

    friend bool operator==(const ThemeColor&, const ThemeColor&) = default;
};

struct Theme {
    static constexpr ThemeColor bg{"bg", 0.02, 0.024, 0.028};
    static constexpr ThemeColor panel{"panel", 0.071, 0.09, 0.102};
    static constexpr ThemeColor hotPanel{"hotPanel", 0.055, 0.153, 0.106};
    static constexpr ThemeColor text{"text", 0.929, 0.957, 0.937};
    static constexpr ThemeColor muted{"muted", 0.624, 0.694, 0.659};
    static constexpr ThemeColor accent{"accent", 0.192, 0.816, 0.49};
};

} // namespace corridex
