#pragma once

#include "Calendar.h"
#include "Date.h"

#include <cstdint>

#include <QString>

namespace quorvel {

// The years a dated record may name: 1000 to 9999. Every date style shows a four-digit year whole and
// every pattern reads it back, while a year beyond them is a slip of the keyboard ("20020" for 2020) that
// no one means and that would cost the year tables one row for each year up to it.
struct RecordableYears {
    static constexpr int64_t first = 1000;
    static constexpr int64_t last = 9999;

    // From the first instant of the first year to the first instant after the last year, in the calendar.
    struct Instants {
        Date start;
        Date end;

        bool contain(Date date) const { return date >= start && date < end; }
    };
    static Instants instants(const Calendar& calendar);

    // Whether the instant falls in one of these years of the calendar.
    static bool contain(Date date, const Calendar& calendar) { return instants(calendar).contain(date); }
    // "the years 1000 to 9999", for messages.
    static QString description();
    // The date as a message that refuses it names it: in the medium style of the calendar's zone ("Jan 1,
    // 20020"; "Jan 1, 1 BC" before the first year of the era), or, for an instant no calendar can show (an
    // infinity, a NaN, 1e300 seconds), the instant itself: "“1e+300 seconds from 1970-01-01 UTC”".
    static QString dateText(Date date, const Calendar& calendar);
};

} // namespace quorvel
