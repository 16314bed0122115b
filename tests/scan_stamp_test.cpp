// The stamp's locale and time zone when the user's are taken from the
// environment, as the headless program does.
#include "scanner/scan_stamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace corridex {
namespace {

const std::chrono::system_clock::time_point scanTime{std::chrono::seconds{1797951845}};

TEST(TimeLocaleName, FollowsPosixOrderSkippingEmptyValues) {
    struct Case {
        const char* lcAll;
        const char* lcTime;
        const char* lang;
        std::string expected;
    };
    const Case cases[] = {
        {"fr_FR.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", "fr_FR"},
        {nullptr, "de_DE.UTF-8", "en_US.UTF-8", "de_DE"},
        {"", "de_DE.UTF-8@euro", "en_US.UTF-8", "de_DE"},
        {"", "", "ja_JP.UTF-8", "ja_JP"},
        {nullptr, nullptr, "C.UTF-8", "en_US_POSIX"},
        {nullptr, nullptr, "POSIX", "en_US_POSIX"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(timeLocaleName(c.lcAll, c.lcTime, c.lang), c.expected);
    }
}

// Sets TZ for one test and puts the old value back.
class TimeZoneVariable {
  public:
    explicit TimeZoneVariable(const char* value) {
        if (const char* old = std::getenv("TZ")) {
            old_ = old;
        }
        ::setenv("TZ", value, 1);
        ::tzset();
    }
    TimeZoneVariable(const TimeZoneVariable&) = delete;
    TimeZoneVariable& operator=(const TimeZoneVariable&) = delete;
    ~TimeZoneVariable() {
        if (old_) {
            ::setenv("TZ", old_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

  private:
    std::optional<std::string> old_;
};

TEST(StampText, AgreesWithTheCLibraryForAPosixRuleTimeZone) {
    // 15:04:05 UTC on 22 December is 16:04:05 in Central European winter time.
    const TimeZoneVariable zone("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ(stampText(scanTime, {"de_DE", ""}), "Scan: 16:04:05");
}

TEST(StampText, ReadsAnOlsonTimeZoneFromTheEnvironment) {
    const TimeZoneVariable zone("Asia/Tokyo");
    EXPECT_EQ(stampText(scanTime, {"de_DE", ""}), "Scan: 00:04:05");
}

} // namespace
} // namespace corridex
