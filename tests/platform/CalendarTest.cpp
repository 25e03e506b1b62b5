/*
 * Tests Calendar, which turns year-month-day components into instants in a time zone and reads
 * instants back into components. The tests cover carrying of out-of-range fields and days whose
 * midnight a clock change skips or repeats. They read one instant in several zones, with an
 * unknown zone read as UTC, and check the full component set of an instant. They also cover adding
 * components while keeping wall-clock time, fields too large to give an instant, a zone in the
 * components overriding the calendar's, and shared use from many threads.
 */
#include "Calendar.h"

#include <gtest/gtest.h>

#include <limits>
#include <thread>
#include <vector>

using namespace quorvel;

namespace {

// Only the three date fields are set, so date() is asked for the start of that day.
DateComponents ymd(int64_t year, int64_t month, int64_t day)
{
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    return components;
}

} // namespace

TEST(Calendar, OutOfRangeFieldsCarryIntoNeighbouringUnits)
{
    const Calendar calendar(QStringLiteral("America/New_York"));
    struct Case {
        int64_t year, month, day;
        int64_t wantYear, wantMonth, wantDay;
    };
    for (const auto& c : std::vector<Case>{{2024, 3, 0, 2024, 2, 29},
                                           {2024, 13, 1, 2025, 1, 1},
                                           {2024, 0, 15, 2023, 12, 15},
                                           {2024, 1, -1, 2023, 12, 30},
                                           {2024, 1, 32, 2024, 2, 1},
                                           {2023, 2, 29, 2023, 3, 1},
                                           {2024, 4, 31, 2024, 5, 1}}) {
        // date returns an optional, empty when the fields give no instant.
        const auto date = calendar.date(ymd(c.year, c.month, c.day));
        ASSERT_TRUE(date) << c.year << "-" << c.month << "-" << c.day;
        const DateComponents got = calendar.components(*date);
        EXPECT_EQ(got.year, c.wantYear) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(got.month, c.wantMonth) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(got.day, c.wantDay) << c.year << "-" << c.month << "-" << c.day;
        EXPECT_EQ(got.hour, 0);
        // The instant date() gives is already a day's start, so startOfDay leaves it unchanged.
        EXPECT_EQ(calendar.startOfDay(*date), *date);
    }
    // Midnight of 29 February 2024 in New York, five hours behind UTC.
    EXPECT_EQ(calendar.date(ymd(2024, 3, 0)), Date(1709182800));
}

TEST(Calendar, SkippedMidnightGivesFirstInstantOfTheDay)
{
    // São Paulo moved its clocks from 00:00 to 01:00 on 4 November 2018.
    const Calendar calendar(QStringLiteral("America/Sao_Paulo"));
    const Date firstInstant(1541300400); // 01:00 at UTC−2
    EXPECT_EQ(calendar.date(ymd(2018, 11, 4)), firstInstant);
    // Twelve hours into that day still maps back to 01:00, the first instant of the day.
    EXPECT_EQ(calendar.startOfDay(firstInstant.addingSeconds(12 * 3600)), firstInstant);
    const DateComponents components = calendar.components(firstInstant);
    EXPECT_EQ(components.day, 4);
    // Hour 1, because 00:00 did not happen that day.
    EXPECT_EQ(components.hour, 1);
}

TEST(Calendar, RepeatedMidnightStartsDayAtFirstOccurrence)
{
    // Havana set its clocks back from 01:00 to 00:00 on 5 November 2023, so midnight came twice.
    const Calendar calendar(QStringLiteral("America/Havana"));
    const Date firstMidnight(1699156800); // 00:00 at UTC−4
    EXPECT_EQ(calendar.date(ymd(2023, 11, 5)), firstMidnight);
    // Three hours on, past the second midnight, the day still starts at the first one.
    EXPECT_EQ(calendar.startOfDay(firstMidnight.addingSeconds(3 * 3600)), firstMidnight);
}

TEST(Calendar, SameInstantIsDifferentDaysInDifferentZones)
{
    const Date instant(1710113400); // 2024-03-10 23:30 UTC
    struct Case {
        const char* zone;
        int64_t day, hour;
        int offset;
    };
    for (const auto& c : std::vector<Case>{{"UTC", 10, 23, 0},
                                           {"America/New_York", 10, 19, -4 * 3600},
                                           {"Asia/Tokyo", 11, 8, 9 * 3600},
                                           {"No/Such_Zone", 10, 23, 0}}) {
        const Calendar calendar{QString::fromLatin1(c.zone)};
        const DateComponents components = calendar.components(instant);
        EXPECT_EQ(components.day, c.day) << c.zone;
        EXPECT_EQ(components.hour, c.hour) << c.zone;
        // New York is already on daylight time at this instant, so it is four hours behind rather
        // than five.
        EXPECT_EQ(calendar.secondsFromUTC(instant), c.offset) << c.zone;
    }
    EXPECT_EQ(Calendar(QStringLiteral("No/Such_Zone")), Calendar::utc());
    EXPECT_EQ(Calendar(), Calendar(QStringLiteral("America/New_York"))); // the test programs' zone
}

TEST(Calendar, ComponentsOfAnInstant)
{
    // Friday 2024-03-08 14:05:06.5 in New York.
    const DateComponents c = Calendar(QStringLiteral("America/New_York")).components(Date(1709924706.5));
    EXPECT_EQ(c.era, 1);
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 3);
    EXPECT_EQ(c.day, 8);
    EXPECT_EQ(c.hour, 14);
    EXPECT_EQ(c.minute, 5);
    EXPECT_EQ(c.second, 6);
    // The half second of the instant comes back as 500,000,000 nanoseconds.
    EXPECT_EQ(c.nanosecond, 500'000'000);
    // Friday is 6, so weekdays count from Sunday as 1.
    EXPECT_EQ(c.weekday, 6);
    EXPECT_EQ(c.quarter, 1);
    EXPECT_EQ(c.weekOfYear, 10);
    EXPECT_EQ(c.yearForWeekOfYear, 2024);
    // Components read from an instant leave the zone field unset.
    EXPECT_FALSE(c.timeZone);
}

TEST(Calendar, AddingKeepsWallClockAndPinsMonthEnds)
{
    const Calendar calendar(QStringLiteral("America/New_York"));
    DateComponents oneDay;
    oneDay.day = 1;
    // Noon to noon across the spring change is 23 hours.
    EXPECT_EQ(calendar.adding(oneDay, Date(1710003600)), Date(1710086400));

    DateComponents oneMonth;
    oneMonth.month = 1;
    const Date endOfJanuary = *calendar.date(ymd(2024, 1, 31));
    // 31 January plus a month would name 31 February. The result is pinned to the month's last
    // day, 29 February, instead of carrying into March.
    EXPECT_EQ(calendar.adding(oneMonth, endOfJanuary), calendar.date(ymd(2024, 2, 29)));

    DateComponents back;
    back.year = -1;
    back.second = -1;
    // A year and a second back from 1 January 2024 at 00:00 gives 31 December 2022 at 23:59:59,
    // which is 86,399 seconds after that day's start.
    EXPECT_EQ(calendar.adding(back, *calendar.date(ymd(2024, 1, 1))),
              calendar.date(ymd(2022, 12, 31)).value().addingSeconds(86399));

    DateComponents tooMuch;
    tooMuch.day = int64_t(1) << 40;
    // A shift of 2^40 days gives no instant at all.
    EXPECT_FALSE(calendar.adding(tooMuch, endOfJanuary));
}

TEST(Calendar, FieldsBeyondRangeGiveNoInstant)
{
    const Calendar calendar = Calendar::utc();
    EXPECT_FALSE(calendar.date(ymd(int64_t(1) << 40, 1, 1)));
    // Both a year of 2^40 and the smallest int64 month lie outside what the calendar can hold.
    EXPECT_FALSE(calendar.date(ymd(2024, std::numeric_limits<int64_t>::min(), 1)));
    // Year 1 of the calendar, before the Gregorian reform, is the platform's distant past.
    EXPECT_EQ(calendar.date(DateComponents()), Date::distantPast());
}

TEST(Calendar, ZoneOfComponentsOverridesCalendarZone)
{
    DateComponents components = ymd(2024, 3, 10);
    components.timeZone = QStringLiteral("Asia/Tokyo");
    // The fields are read in Tokyo, nine hours ahead, so the result is 15:00 UTC on 9 March, not
    // midnight UTC.
    EXPECT_EQ(Calendar::utc().date(components), Date(1709996400));
}

TEST(Calendar, ConcurrentUseFromManyThreadsAgrees)
{
    const Calendar newYork(QStringLiteral("America/New_York"));
    const Calendar tokyo(QStringLiteral("Asia/Tokyo"));
    std::vector<std::thread> threads;
    // Each thread counts failures in its own slot, so no counter is written by two threads.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const Date date(1700000000.0 + i * 86400.0);
                // Threads use opposite parities of i, so both shared const calendars are in use by
                // several threads at once.
                const Calendar& calendar = (i + t) % 2 ? newYork : tokyo;
                const auto start = calendar.startOfDay(date);
                // In these two zones a day's start reads as hour 0, and taking its start again
                // returns it unchanged.
                if (calendar.components(start).hour != 0 || calendar.startOfDay(start) != start)
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int t = 0; t < 8; ++t)
        EXPECT_EQ(failures[t], 0) << "thread " << t;
}
