#include "scanner/scan_stamp.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <string_view>

namespace corridex {
namespace {

icu::Locale stampLocale(const StampFormat& format) {
    std::string name = format.locale;
    if (name.empty()) {
        name = timeLocaleName(std::getenv("LC_ALL"), std::getenv("LC_TIME"), std::getenv("LANG"));
    }
    return name.empty() ? icu::Locale::getDefault() : icu::Locale::createFromName(name.c_str());
}

// The host's zone as ICU reads it, unless it disagrees with the C library
// about the offset at that moment: ICU cannot read a TZ written as POSIX
// rules ("CET-1CEST,M3.5.0,M10.5.0/3") and takes it for UTC. Then a fixed zone
// at the C library's offset, so the stamp agrees with date(1).
icu::TimeZone* hostTimeZone(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    if (::localtime_r(&seconds, &local) == nullptr) {
        return icu::TimeZone::detectHostTimeZone();
    }
    const auto offsetMs = static_cast<int32_t>(local.tm_gmtoff * 1000);
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    if (zone != nullptr) {
        int32_t raw = 0;
        int32_t daylight = 0;
        UErrorCode status = U_ZERO_ERROR;
        zone->getOffset(static_cast<UDate>(seconds) * 1000.0, /*local=*/0, raw, daylight, status);
        if (U_SUCCESS(status) != 0 && raw + daylight == offsetMs) {
            return zone.release();
        }
    }
    return new icu::SimpleTimeZone(offsetMs, "local");
}

} // namespace

std::string timeLocaleName(const char* lcAll, const char* lcTime, const char* lang) {
    std::string_view chosen;
    for (const char* value : {lcAll, lcTime, lang}) {
        if (value != nullptr && *value != '\0') {
            chosen = value;
            break;
        }
    }
    chosen = chosen.substr(0, chosen.find_first_of(".@"));
    if (chosen == "C" || chosen == "POSIX") {
        return "en_US_POSIX";
    }
    return std::string(chosen);
}

std::string stampText(std::chrono::system_clock::time_point when, const StampFormat& format) {
    std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, stampLocale(format)));
    std::string time;
    if (formatter) {
        formatter->adoptTimeZone(
            format.timeZone.empty()
                ? hostTimeZone(when)
                : icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(format.timeZone)));
        const auto millis =
            std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch());
        icu::UnicodeString formatted;
        formatter->format(static_cast<UDate>(millis.count()), formatted);
        formatted.toUTF8String(time);
    }
    return "Scan: " + time;
}

} // namespace corridex
