#pragma once

#include "Calendar.h"
#include "Date.h"

#include <optional>

#include <QString>

namespace quorvel {

// The day texts of the portfolio tabs' title lines, in the user's locale (ICU): a long date, a day relative
// to today and the length of a span of days. Never instantiated; stateless.
class CalendarTexts {
public:
    CalendarTexts() = delete;

    // "March 5, 2024": the long date style without a time, in the calendar's zone. Empty when ICU makes none.
    static QString longDate(Date date, const Calendar& calendar);

    // The day relative to the reference in the largest calendar unit that separates them (years, months,
    // weeks, days), named where the locale has a name: "yesterday", "last week", "3 months ago", "today".
    static QString relativeDay(Date date, Date reference, const Calendar& calendar);

    // The span from start to end in at most two of years, months, weeks and days, largest first, in whole
    // units and words, a largest unit of one collapsed into the next when more follows: "2 months, 2 weeks",
    // "10 days" (not "1 week, 3 days"), "1 month", "1 day", "0 days". Nothing when the end precedes the
    // start or ICU makes no text.
    static std::optional<QString> duration(Date start, Date end, const Calendar& calendar);

    // The whole years, months, weeks and days from start to end (each negative when the end comes first).
    struct Span {
        int64_t years = 0;
        int64_t months = 0;
        int64_t weeks = 0;
        int64_t days = 0;
    };
    static Span span(Date start, Date end, const Calendar& calendar);
};

} // namespace quorvel
