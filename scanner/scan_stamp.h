// The stamp line: "Scan: " and the time the scan started.
#pragma once

#include <chrono>
#include <string>

namespace corridex {

// Which locale and time zone the stamp is written in. Empty members mean the
// user's: the locale from LC_ALL, LC_TIME, then LANG (the first that is set
// and not empty), the time zone the C library uses for local time.
struct StampFormat {
    std::string locale;   // an ICU locale name, "en_US" or "de_DE"
    std::string timeZone; // an Olson name, "UTC" or "Europe/Berlin"
};

// "Scan: " followed by the time in the locale's medium time style, no date.
std::string stampText(std::chrono::system_clock::time_point when, const StampFormat& format);

// The locale name POSIX gives the time category from these variables' values
// (null when unset): LC_ALL, then LC_TIME, then LANG, skipping empty ones;
// without the encoding and modifier ("de_DE.UTF-8@euro" gives "de_DE"), and
// "en_US_POSIX" for "C" and "POSIX". Empty when none is set.
std::string timeLocaleName(const char* lcAll, const char* lcTime, const char* lang);

} // namespace corridex
