#include "tunnel/uplinks/data_cap.h"

#include "system/whole_number.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

namespace corridex {
namespace {

CivilDate monthsStart(int year, int month, int startDay) {
    return {year, month, std::min(startDay, daysInMonth(year, month))};
}

} // namespace

int daysInMonth(int year, int month) {
    static constexpr std::array<int, 12> days{31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) {
        return 0;
    }
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[static_cast<std::size_t>(month - 1)];
}

bool validDate(const CivilDate& date) {
    return date.year >= 1970 && date.year <= 9999 && date.day >= 1 &&
           date.day <= daysInMonth(date.year, date.month);
}

std::string dateText(const CivilDate& date) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", date.year, date.month, date.day);
    return text;
}

std::optional<CivilDate> parseDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const auto year = wholeNumber(text.substr(0, 4), 1970, 9999);
    const auto month = wholeNumber(text.substr(5, 2), 1, 12);
    const auto day = wholeNumber(text.substr(8, 2), 1, 31);
    if (!year || !month || !day) {
        return std::nullopt;
    }
    const CivilDate date{*year, *month, *day};
    return validDate(date) ? std::optional(date) : std::nullopt;
}

std::optional<CapPeriod> parseCapPeriod(std::string_view text) {
    if (text == "day") {
        return CapPeriod{CapPeriod::Length::day, 1};
    }
    if (text == "month") {
        return CapPeriod{CapPeriod::Length::month, 1};
    }
    if (!text.starts_with("month:")) {
        return std::nullopt;
    }
    const auto day = wholeNumber(text.substr(6), 1, 31);
    return day ? std::optional(CapPeriod{CapPeriod::Length::month, *day}) : std::nullopt;
}

std::optional<std::uint64_t> parseDataSize(std::string_view text) {
    static constexpr std::array<std::pair<std::string_view, std::uint64_t>, 3> units{{
        {"MB", 1'000'000},
        {"GB", 1'000'000'000},
        {"TB", 1'000'000'000'000},
    }};
    if (text.size() < 3) {
        return std::nullopt;
    }
    std::string unit(text.substr(text.size() - 2));
    std::transform(unit.begin(), unit.end(), unit.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    const auto number = wholeNumber(text.substr(0, text.size() - 2), 1, 999'999);
    for (const auto& [name, bytes] : units) {
        if (unit == name && number) {
            return static_cast<std::uint64_t>(*number) * bytes;
        }
    }
    return std::nullopt;
}

CivilDate periodStart(const CapPeriod& period, const CivilDate& today) {
    if (period.length == CapPeriod::Length::day) {
        return today;
    }
    const CivilDate thisMonths = monthsStart(today.year, today.month, period.startDay);
    if (today.day >= thisMonths.day) {
        return thisMonths;
    }
    return today.month == 1 ? monthsStart(today.year - 1, 12, period.startDay)
                            : monthsStart(today.year, today.month - 1, period.startDay);
}

CapCount::CapCount(std::uint64_t cap, CapPeriod period, const CivilDate& today)
    : cap_(std::max<std::uint64_t>(cap, 1)), period_(period), start_(periodStart(period, today)) {}

void CapCount::restore(const CivilDate& periodStart, std::uint64_t used) {
    if (periodStart == start_) {
        used_ = used;
    }
}

void CapCount::add(std::uint64_t bytes) {
    used_ = bytes > UINT64_MAX - used_ ? UINT64_MAX : used_ + bytes;
}

CapCount::Level CapCount::level() const {
    if (used_ >= cap_) {
        return Level::reached;
    }
    // 75 %, without overflow for any cap.
    return used_ >= cap_ / 4 * 3 + (cap_ % 4) * 3 / 4 ? Level::near : Level::under;
}

CapCount::Change CapCount::check(const CivilDate& today) {
    const CivilDate start = periodStart(period_, today);
    if (start != start_) {
        start_ = start;
        used_ = 0;
        const bool wasSaid = said_ != Level::under;
        said_ = Level::under;
        return wasSaid ? Change::renewed : Change::none;
    }
    const Level now = level();
    if (now <= said_) {
        return Change::none;
    }
    said_ = now;
    return now == Level::reached ? Change::reached : Change::near;
}

} // namespace corridex
