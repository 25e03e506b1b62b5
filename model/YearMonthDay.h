#pragma once

#include "Calendar.h"
#include "Date.h"

#include <compare>
#include <cstdint>
#include <functional>

#include <QString>

namespace quorvel {

// A calendar day without a time, taken in a given calendar. Ordered by year, month, day.
struct YearMonthDay {
    int64_t year = 0;
    int64_t month = 0;
    int64_t day = 0;

    constexpr YearMonthDay() = default;
    constexpr YearMonthDay(int64_t y, int64_t m, int64_t d) : year(y), month(m), day(d) {}
    // The day of the instant in the calendar.
    YearMonthDay(Date date, const Calendar& calendar);
    // The day the numbers designate, out-of-range months and days carried over: (2024, 3, 0) is
    // 29 February 2024.
    static YearMonthDay normalizing(int64_t year, int64_t month, int64_t day, const Calendar& calendar);

    QString description() const; // the user's short date style

    friend constexpr bool operator==(const YearMonthDay&, const YearMonthDay&) = default;
    friend constexpr auto operator<=>(const YearMonthDay&, const YearMonthDay&) = default;
};

} // namespace quorvel

template <>
struct std::hash<quorvel::YearMonthDay> {
    size_t operator()(const quorvel::YearMonthDay& d) const noexcept;
};
