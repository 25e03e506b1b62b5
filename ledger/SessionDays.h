#pragma once

#include "Calendar.h"
#include "Date.h"
#include "DateRange.h"
#include "Decimal.h"
#include "YearMonthDay.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel {

class EquityInfo;

// A run of days, first and last included.
struct DaySpan {
    YearMonthDay first;
    YearMonthDay last;

    friend bool operator==(const DaySpan&, const DaySpan&) = default;
};

// The count of days from 1 January 1970 to the day, and back: Gregorian arithmetic, no calendar or zone involved.
int64_t dayNumber(const YearMonthDay& day);
YearMonthDay dayOfNumber(int64_t number);

// Where the sessions of one market fall when nothing but its calendar tells them: on every weekday of its exchange's
// calendar, from the wall-clock time its sessions open. Holidays are not known here; what a market's quotes say of
// them is for the caller to weigh.
struct MarketSessions {
    struct TimeOfDay {
        int64_t hour = 0;
        int64_t minute = 0;
        int64_t second = 0;
        friend bool operator==(const TimeOfDay&, const TimeOfDay&) = default;
    };

    Calendar calendar;
    // Unknown, no session is taken to have opened today: only the days before today are sessions for sure.
    std::optional<TimeOfDay> opening;
    // When a session closes: at this wall-clock time, `closingDays` days after the day it opened. Unknown, at the end
    // of the day it opened (no exchange trades its day's session on past midnight).
    std::optional<TimeOfDay> closing;
    int64_t closingDays = 0;

    // An equity's market: its calendar, and the hours of its latest trading period when it has one.
    static MarketSessions of(const EquityInfo& equity);
    // A market of the calendar whose sessions open at the wall-clock time of `latestOpen`, the opening of one of
    // them, when known, and last as long as `period`, one of its sessions, when known.
    static MarketSessions openingAsAt(const Calendar& calendar, std::optional<Date> latestOpen,
                                      std::optional<DateRange> period = std::nullopt);
    // A market of the calendar open from midnight on every weekday: the sessions of holdings that no exchange
    // trades (cash alone).
    static MarketSessions everyWeekday(const Calendar& calendar);

    // The sessions from `first` to `last` that opened by `now`, each as the day of `dayCalendar` on which it opens,
    // in ascending order without repeats.
    std::vector<YearMonthDay> sessionsOpenedBy(Date now, const YearMonthDay& first, const YearMonthDay& last,
                                               const Calendar& dayCalendar) const;

    // The sessions from `first` to `last` that opened by `now`, each on the day of `dayCalendar` its prices count for
    // (sessionDay()), in ascending order without repeats.
    std::vector<YearMonthDay> sessionDaysBy(Date now, const YearMonthDay& first, const YearMonthDay& last,
                                            const Calendar& dayCalendar) const;

    // When the session that opened at `opened` closes.
    Date closeOf(Date opened) const;

    // When the latest session opened at or before `instant` opened: on the latest weekday whose opening (midnight,
    // when the opening is unknown) is not after it. A trade made at `instant` belongs to that session.
    std::optional<Date> latestOpeningAtOrBefore(Date instant) const;

    friend bool operator==(const MarketSessions&, const MarketSessions&) = default;
};

// The day of `dayCalendar` whose prices a session's close is: a session still running at `now` counts for today; a
// finished one for the day on which it closed (a close at midnight ends the day before it), so that every past day
// holds the latest closes made by its end and none made after.
YearMonthDay sessionDay(Date close, Date now, const Calendar& dayCalendar);

// When the session of a recent quote quoted at `quoted` opened: the latest of the market's sessions opened by then, at
// the hour of the recent trading period (`periodOpen`), else of the latest bar, else at midnight in the exchange's
// calendar.
Date recentSessionOpen(Date quoted, std::optional<Date> periodOpen, const Calendar& exchange,
                       std::optional<Date> latestBarOpen);

// The latest daily bar an answer held of an equity: when its session opened, its close, and whether the session was
// still running when the bar was made.
struct LatestBar {
    Date sessionOpen;
    Decimal close;
    bool partial = false;
    friend bool operator==(const LatestBar&, const LatestBar&) = default;
};

// Whether the bar tells a newer price than a recent quote of the session that opened at `recentOpen`: the bar of a
// later session, or the finished bar of the same one (a running session's bar gives way to the recent quote of its
// session). Sessions are told apart by their days in the exchange's calendar.
bool barIsNewer(const LatestBar& bar, Date recentOpen, const Calendar& exchange);

// The days of `calendar` that the ranges hold whole, from their start up to the start of the next day, as spans in
// ascending order.
std::vector<DaySpan> daysHeldWhole(std::vector<DateRange> ranges, const Calendar& calendar);

// Whether one of the spans, in ascending order, holds the day.
bool spansHold(const std::vector<DaySpan>& spans, const YearMonthDay& day);

// The spans of days whose sessions an answer tells, given the days of its closing prices (in any order) and the
// days it holds whole (where the market had no session, its quotes say so): in ascending order, without overlaps.
std::vector<DaySpan> spansTold(const std::vector<YearMonthDay>& closeDays, std::vector<DaySpan> wholeDays);

// What the answers about a range of days tell of the sessions of their markets, gathered answer by answer, and the
// sessions none of them tells.
class UntoldSessions {
public:
    // An answer about an equity of the market that tells the sessions of the spans (none: it tells nothing).
    void add(const MarketSessions& market, std::vector<DaySpan> told);
    // Every session from `first` to `last` that opened by `now` and that an answer about its market does not tell,
    // each as the day of `dayCalendar` its prices count for (sessionDay()), in ascending order without repeats. The
    // spans the answers tell are days of `dayCalendar` too.
    std::vector<YearMonthDay> days(Date now, const YearMonthDay& first, const YearMonthDay& last,
                                   const Calendar& dayCalendar) const;

private:
    struct Market {
        MarketSessions sessions;
        std::vector<std::vector<DaySpan>> answers; // the spans each answer tells, in ascending order
    };
    std::vector<Market> m_markets;
};

} // namespace quorvel
