#pragma once

#include "Calendar.h"
#include "Date.h"

#include <cstdint>

#include <QString>

namespace quorvel {

// The years a dated record may name: 1000 to 9999. Every date style shows a four-digit year whole and
// every pattern reads it back, while a year beyond them is a slip of the keyboard ("20020" for 2020) that
// no one means and that would cost the year tables one row for each year up to it.
//
// Which instants those are does not depend on the zone a ledger is opened in: an entry made at 20:00 on
// 31 December 9999 in New York is already in 10000 in Tokyo, and one made at 05:00 on 1 January 1000 in Tokyo
// is still in 999 in New York, yet each must open and change wherever the file goes. The bound is therefore
// every instant that some zone's clock shows as a day of those years: from the start of 1000 where clocks ran
// furthest ahead of UTC (the local mean time of +15:13:42 of ICU's zones then, taken as 16 hours) to the end
// of 9999 where they run furthest behind (12 hours). Whatever one zone takes, every zone takes, and every day
// of those years in any zone lies within it.
struct RecordableYears {
    static constexpr int64_t first = 1000;
    static constexpr int64_t last = 9999;

    // How far clocks ran ahead of UTC at the first year, and run behind it at the last, at most.
    static constexpr double secondsAheadAtFirst = 16 * 3600;
    static constexpr double secondsBehindAtLast = 12 * 3600;

    // The years an instant within the bound falls in, in the calendar of some zone: one more either side.
    static constexpr int64_t firstInAnyZone = first - 1;
    static constexpr int64_t lastInAnyZone = last + 1;

    // From the first instant of the bound to the first instant after it.
    struct Instants {
        Date start;
        Date end;

        bool contain(Date date) const { return date >= start && date < end; }
    };
    static Instants instants();

    // Whether the instant is a recordable one, in whatever zone it is shown.
    static bool contain(Date date) { return instants().contain(date); }
    // "the years 1000 to 9999", for messages.
    static QString description();
    // The date as a message that refuses it names it: in the medium style of the calendar's zone ("Jan 1,
    // 20020"; "Jan 1, 1 BC" before the first year of the era), or, for an instant no calendar can show (an
    // infinity, a NaN, 1e300 seconds), the instant itself: "“1e+300 seconds from 1970-01-01 UTC”".
    static QString dateText(Date date, const Calendar& calendar);
};

} // namespace quorvel
