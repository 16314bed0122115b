// A data cap on an uplink: how many bytes (both directions) it may carry in
// a period, a day or a month from a chosen day, counted by the local
// calendar. At 75 % of the cap a notice; at 100 % it takes no new
// connection (those open finish) until the next period starts the count
// over.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corridex {

// A day of the local calendar.
struct CivilDate {
    int year = 1970;
    int month = 1; // 1 to 12
    int day = 1;   // 1 to the month's last
    friend auto operator<=>(const CivilDate&, const CivilDate&) = default;
};

int daysInMonth(int year, int month);
bool validDate(const CivilDate& date);
// "2027-02-28", and back; nothing for any other text.
std::string dateText(const CivilDate& date);
std::optional<CivilDate> parseDate(std::string_view text);

struct CapPeriod {
    enum class Length { day, month };
    Length length = Length::month;
    // A month's: the day of the month it starts on (1 to 31); a month
    // shorter than that starts it on its last day.
    int startDay = 1;
    friend bool operator==(const CapPeriod&, const CapPeriod&) = default;
};

// "day", "month" or "month:DAY" (DAY 1 to 31).
std::optional<CapPeriod> parseCapPeriod(std::string_view text);
// "500MB", "2GB", "1TB": a whole number (1 to 999999) of decimal units.
std::optional<std::uint64_t> parseDataSize(std::string_view text);

// The first day of the period that holds today.
CivilDate periodStart(const CapPeriod& period, const CivilDate& today);

// One uplink's count in the current period, and what its changes deserve.
class CapCount {
  public:
    enum class Change { none, near, reached, renewed };

    CapCount(std::uint64_t cap, CapPeriod period, const CivilDate& today);

    // A count kept from an earlier run: taken when it is of the period
    // that holds today, dropped otherwise.
    void restore(const CivilDate& periodStart, std::uint64_t used);
    // Bytes carried, both directions.
    void add(std::uint64_t bytes);
    // Once a turn, with today's date: a new period starts the count over
    // (renewed, when the last one had come near); otherwise near or
    // reached once each time the count first crosses 75 % or 100 %.
    Change check(const CivilDate& today);

    [[nodiscard]] bool reached() const { return used_ >= cap_; }
    [[nodiscard]] std::uint64_t cap() const { return cap_; }
    [[nodiscard]] std::uint64_t used() const { return used_; }
    [[nodiscard]] const CivilDate& start() const { return start_; }

  private:
    enum class Level { under, near, reached };
    [[nodiscard]] Level level() const;

    std::uint64_t cap_;
    CapPeriod period_;
    CivilDate start_;
    std::uint64_t used_ = 0;
    Level said_ = Level::under;
};

} // namespace corridex
