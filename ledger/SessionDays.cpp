/*
 * Models where a market's trading sessions fall using nothing but its calendar: every weekday is a
 * session that opens at one wall-clock time and closes a set number of days later at another. Days
 * are handled as Gregorian day numbers, so weekday tests and day steps are plain integer
 * arithmetic, while instants are built from and split into days by the calendar. sessionDaysBy and
 * sessionsOpenedBy list a range's sessions by the day their prices count for or the day they open
 * on. UntoldSessions checks the former against the day spans each answer tells, built by
 * daysHeldWhole and spansTold, to find sessions no answer covered. recentSessionOpen and
 * barIsNewer decide whether a daily bar holds a newer price than a recent quote.
 */
#include "SessionDays.h"

#include "EquityInfo.h"

#include <algorithm>
#include <chrono>
#include <iterator>

namespace quorvel {

namespace {

std::chrono::sys_days sysDays(const YearMonthDay& day)
{
    return std::chrono::sys_days(std::chrono::year(static_cast<int>(day.year)) /
                                 std::chrono::month(static_cast<unsigned>(day.month)) /
                                 std::chrono::day(static_cast<unsigned>(day.day)));
}

} // namespace

// Example: 1970-01-01 is 0, 1970-01-02 is 1 and 1969-12-31 is −1; dayOfNumber turns each back into
// its day.
int64_t dayNumber(const YearMonthDay& day)
{
    return sysDays(day).time_since_epoch().count();
}

YearMonthDay dayOfNumber(int64_t number)
{
    const std::chrono::year_month_day ymd{std::chrono::sys_days(std::chrono::days(number))};
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())};
}

namespace {

MarketSessions::TimeOfDay timeOfDay(const DateComponents& components)
{
    // Missing components read as 0, so a date that gives no time maps to midnight.
    return {components.hour.value_or(0), components.minute.value_or(0), components.second.value_or(0)};
}

// The day field is offset by laterDays and left for the calendar to resolve; without a time no
// hour is set. Empty whenever the calendar forms no date.
std::optional<Date> dateAt(const Calendar& calendar, const YearMonthDay& day, int64_t laterDays,
                           std::optional<MarketSessions::TimeOfDay> time)
{
    DateComponents components;
    components.year = day.year;
    components.month = day.month;
    components.day = day.day + laterDays;
    if (time) {
        components.hour = time->hour;
        components.minute = time->minute;
        components.second = time->second;
    }
    return calendar.date(components);
}

} // namespace

MarketSessions MarketSessions::of(const EquityInfo& equity)
{
    const auto period = equity.recentTradingPeriod();
    return openingAsAt(equity.calendar(), period ? std::optional(period->lowerBound) : std::nullopt, period);
}

MarketSessions MarketSessions::openingAsAt(const Calendar& calendar, std::optional<Date> latestOpen,
                                           std::optional<DateRange> period)
{
    // Both times stay unknown unless given, with closingDays left at 0.
    MarketSessions market{calendar, std::nullopt};
    if (latestOpen)
        market.opening = timeOfDay(calendar.components(*latestOpen));
    // An empty or reversed period gives no closing, so sessions end with their day. Example: a
    // period from Sunday 18:00 to Monday 17:00 gives closing 17:00 and closingDays 1.
    if (period && period->lowerBound < period->upperBound) {
        market.closing = timeOfDay(calendar.components(period->upperBound));
        market.closingDays = dayNumber(YearMonthDay(period->upperBound, calendar)) -
                             dayNumber(YearMonthDay(period->lowerBound, calendar));
    }
    return market;
}

MarketSessions MarketSessions::everyWeekday(const Calendar& calendar)
{
    // Opening at midnight, no closing time and closingDays 0: each session ends when its day does.
    return {calendar, TimeOfDay{}, std::nullopt, 0};
}

Date MarketSessions::closeOf(Date opened) const
{
    const YearMonthDay day(opened, calendar);
    // Example: opened 09:30 with closing 16:00 and closingDays 0 gives 16:00 the same day; a
    // closing of 08:00 that day falls before the opening and is replaced by the next day's start.
    std::optional<Date> close = closing ? dateAt(calendar, day, closingDays, closing) : std::nullopt;
    // A session closes after it opens.
    if (!close || !(opened < *close))
        close = dateAt(calendar, day, 1, std::nullopt);
    // If even the next day does not follow the opening, 24 hours after it is used, so the close
    // always follows the opening.
    if (close && !(opened < *close))
        close.reset();
    return close.value_or(opened.addingSeconds(24 * 3600));
}

std::vector<YearMonthDay> MarketSessions::sessionDaysBy(Date now, const YearMonthDay& first, const YearMonthDay& last,
                                                        const Calendar& dayCalendar) const
{
    std::vector<YearMonthDay> days;
    if (last < first)
        return days;
    const YearMonthDay today(now, calendar);
    // A session counts for a day of `dayCalendar` up to a day before or after the one it closes on here.
    const int64_t from = dayNumber(first) - std::max<int64_t>(closingDays, 1) - 1;
    const int64_t to = std::min(dayNumber(last) + 1, dayNumber(today));
    for (int64_t number = from; number <= to; ++number) {
        const std::chrono::weekday weekday{std::chrono::sys_days(std::chrono::days(number))};
        if (weekday == std::chrono::Saturday || weekday == std::chrono::Sunday)
            continue;
        const YearMonthDay day = dayOfNumber(number);
        // Unknown, the hour of today's opening leaves today's session out.
        if (day == today && !opening)
            continue;
        // Without a known opening no time is set; a session not yet opened at now is left out.
        const auto opened = dateAt(calendar, day, 0, opening);
        if (!opened || now < *opened)
            continue;
        // The close decides the day: a session still running counts for today, a finished one for
        // its closing day.
        const YearMonthDay counted = sessionDay(closeOf(*opened), now, dayCalendar);
        // Days counted outside the range come from the widened walk and are dropped.
        if (!(counted < first) && !(last < counted))
            days.push_back(counted);
    }
    // Two sessions can count for the same day, so the list is sorted and repeats removed.
    std::sort(days.begin(), days.end());
    days.erase(std::unique(days.begin(), days.end()), days.end());
    return days;
}

std::vector<YearMonthDay> MarketSessions::sessionsOpenedBy(Date now, const YearMonthDay& first,
                                                           const YearMonthDay& last, const Calendar& dayCalendar) const
{
    std::vector<YearMonthDay> sessions;
    if (last < first)
        return sessions;
    const YearMonthDay today(now, calendar);
    // With one calendar for both, a session's market day is its day of dayCalendar, which skips
    // the widening and the conversion below.
    const bool sameDays = calendar == dayCalendar;
    const auto opens = [&](const YearMonthDay& day) {
        DateComponents components;
        components.year = day.year;
        components.month = day.month;
        components.day = day.day;
        if (opening) {
            components.hour = opening->hour;
            components.minute = opening->minute;
            components.second = opening->second;
        }
        return calendar.date(components);
    };
    // A session of the market's day before `first` or after `last` may open on one of those days of `dayCalendar`.
    const int64_t from = dayNumber(first) - (sameDays ? 0 : 1);
    const int64_t to = dayNumber(last) + (sameDays ? 0 : 1);
    // The walk adds at most one day per number.
    sessions.reserve(static_cast<std::size_t>(to - from + 1));
    for (int64_t number = from; number <= to; ++number) {
        const std::chrono::weekday weekday{std::chrono::sys_days(std::chrono::days(number))};
        if (weekday == std::chrono::Saturday || weekday == std::chrono::Sunday)
            continue;
        const YearMonthDay day = dayOfNumber(number);
        // Day numbers ascend, so once past today no later day can have opened.
        if (today < day)
            break;
        std::optional<Date> opened;
        // Only today's session needs its opening checked against now; earlier weekdays have opened
        // for sure. Without a known opening today is left out.
        if (day == today) {
            opened = opening ? opens(day) : std::nullopt;
            if (!opened || now < *opened)
                continue;
        }
        if (sameDays) {
            sessions.push_back(day);
            continue;
        }
        // A past day still needs its opening instant to find its day in dayCalendar; a day the
        // calendar cannot form is skipped.
        if (!opened)
            opened = opens(day);
        if (!opened)
            continue;
        // Example: a session opening Monday 22:00 may open on Tuesday in dayCalendar, and is kept
        // only if Tuesday is in range.
        const YearMonthDay opensOn(*opened, dayCalendar);
        if (!(opensOn < first) && !(last < opensOn))
            sessions.push_back(opensOn);
    }
    // Around a change of a zone's offset two sessions may open on one day of the other calendar.
    sessions.erase(std::unique(sessions.begin(), sessions.end()), sessions.end());
    return sessions;
}

std::optional<Date> MarketSessions::latestOpeningAtOrBefore(Date instant) const
{
    const int64_t from = dayNumber(YearMonthDay(instant, calendar));
    // A week back reaches the latest weekday whatever the instant.
    for (int64_t number = from; number > from - 8; --number) {
        const std::chrono::weekday weekday{std::chrono::sys_days(std::chrono::days(number))};
        if (weekday == std::chrono::Saturday || weekday == std::chrono::Sunday)
            continue;
        const YearMonthDay day = dayOfNumber(number);
        DateComponents components;
        components.year = day.year;
        components.month = day.month;
        components.day = day.day;
        if (opening) {
            components.hour = opening->hour;
            components.minute = opening->minute;
            components.second = opening->second;
        }
        // Example: an instant of Monday 08:00 with opening 09:30: Monday's opening is later,
        // Sunday and Saturday are skipped, and Friday 09:30 is returned.
        const auto opened = calendar.date(components);
        if (opened && !(instant < *opened))
            return opened;
    }
    return std::nullopt;
}

YearMonthDay sessionDay(Date close, Date now, const Calendar& dayCalendar)
{
    // Example: a close of Friday 16:00 with now at Friday 12:00 counts for Friday through now;
    // with now later, one second before the close is still Friday, and a close of Saturday 00:00
    // gives Friday too.
    if (now < close)
        return YearMonthDay(now, dayCalendar);
    return YearMonthDay(close.addingSeconds(-1), dayCalendar);
}

Date recentSessionOpen(Date quoted, std::optional<Date> periodOpen, const Calendar& exchange,
                       std::optional<Date> latestBarOpen)
{
    // The wall-clock hour of openings comes from the trading period, else the latest bar; with
    // neither, openings are at midnight.
    const auto hour = periodOpen ? periodOpen : latestBarOpen;
    const auto latest = MarketSessions::openingAsAt(exchange, hour).latestOpeningAtOrBefore(quoted);
    // A session whose hours the calendar gives only roughly: the trading period, when the quote was made in it.
    if (periodOpen && !(quoted < *periodOpen) && (!latest || *latest < *periodOpen))
        return *periodOpen;
    // The quote instant itself stands in when no opening is found.
    return latest.value_or(quoted);
}

bool barIsNewer(const LatestBar& bar, Date recentOpen, const Calendar& exchange)
{
    const YearMonthDay barDay(bar.sessionOpen, exchange);
    const YearMonthDay recentDay(recentOpen, exchange);
    // Example: a Tuesday bar beats a quote of Monday's session; a Monday bar beats it only if not
    // partial; an earlier bar never does.
    return recentDay < barDay || (barDay == recentDay && !bar.partial);
}

std::vector<DaySpan> daysHeldWhole(std::vector<DateRange> ranges, const Calendar& calendar)
{
    // Sorted by start so one forward pass can join each range that meets the group before it.
    std::sort(ranges.begin(), ranges.end(),
              [](const DateRange& a, const DateRange& b) { return a.lowerBound < b.lowerBound; });
    std::vector<DaySpan> spans;
    for (std::size_t k = 0; k < ranges.size();) {
        // The ranges that meet or overlap, joined.
        const Date from = ranges[k].lowerBound;
        Date until = ranges[k].upperBound;
        // A range starting exactly where the group ends joins it, as until < lowerBound is false.
        for (++k; k < ranges.size() && !(until < ranges[k].lowerBound); ++k)
            until = std::max(until, ranges[k].upperBound);
        // An empty group holds nothing; k has already moved past it.
        if (!(from < until))
            continue;
        int64_t first = dayNumber(YearMonthDay(from, calendar));
        // A start after the start of its day leaves that day partly unheld. Example: held from
        // Monday 10:00 to Thursday 00:00 gives Tuesday to Wednesday; from Monday's start it gives
        // Monday to Wednesday.
        if (calendar.startOfDay(from) < from)
            ++first;
        // The day `until` falls on is not held whole: the range ends at or after its start.
        const int64_t last = dayNumber(YearMonthDay(until, calendar)) - 1;
        // A range inside one day gives last before first and no span.
        if (first <= last)
            spans.push_back({dayOfNumber(first), dayOfNumber(last)});
    }
    return spans;
}

bool spansHold(const std::vector<DaySpan>& spans, const YearMonthDay& day)
{
    // With ascending spans, the one before the first span starting after the day is the only
    // candidate; it holds the day if it ends on or after it.
    const auto after = std::upper_bound(spans.begin(), spans.end(), day,
                                        [](const YearMonthDay& d, const DaySpan& span) { return d < span.first; });
    return after != spans.begin() && !(std::prev(after)->last < day);
}

std::vector<DaySpan> spansTold(const std::vector<YearMonthDay>& closeDays, std::vector<DaySpan> wholeDays)
{
    std::vector<DaySpan> spans = std::move(wholeDays);
    // Each closing day becomes a one-day span.
    for (const YearMonthDay& day : closeDays)
        spans.push_back({day, day});
    std::sort(spans.begin(), spans.end(), [](const DaySpan& a, const DaySpan& b) { return a.first < b.first; });
    std::vector<DaySpan> joined;
    for (const DaySpan& span : spans) {
        // Spans that overlap or touch are joined, e.g. 3–5 and 6 become 3–6 while 3–5 and 8 stay
        // apart; a span inside the previous one leaves it unchanged.
        if (!joined.empty() && dayNumber(span.first) <= dayNumber(joined.back().last) + 1) {
            if (joined.back().last < span.last)
                joined.back().last = span.last;
        } else {
            joined.push_back(span);
        }
    }
    return joined;
}

void UntoldSessions::add(const MarketSessions& market, std::vector<DaySpan> told)
{
    // Markets are matched by equal sessions, so answers about equities that trade alike gather
    // under one entry.
    auto found = std::find_if(m_markets.begin(), m_markets.end(),
                              [&market](const Market& known) { return known.sessions == market; });
    if (found == m_markets.end())
        found = m_markets.insert(m_markets.end(), Market{market, {}});
    // Each entry thus has at least one answer; an empty one leaves every session of its market
    // untold.
    found->answers.push_back(std::move(told));
}

std::vector<YearMonthDay> UntoldSessions::days(Date now, const YearMonthDay& first, const YearMonthDay& last,
                                               const Calendar& dayCalendar) const
{
    std::vector<YearMonthDay> untold;
    for (const Market& market : m_markets) {
        // Both the sessions and each answer's spans ascend, so one forward pass per answer checks
        // every session.
        const std::vector<YearMonthDay> sessions = market.sessions.sessionDaysBy(now, first, last, dayCalendar);
        std::vector<char> isUntold(sessions.size(), 0);
        for (const std::vector<DaySpan>& spans : market.answers) {
            std::size_t span = 0;
            for (std::size_t k = 0; k < sessions.size(); ++k) {
                // Spans ending before this session can hold neither it nor any later one.
                while (span < spans.size() && spans[span].last < sessions[k])
                    ++span;
                // A session is untold if any answer about its market fails to hold it. Example:
                // sessions Monday to Wednesday against one answer's spans Monday and Wednesday
                // leave Tuesday untold.
                if (span == spans.size() || sessions[k] < spans[span].first)
                    isUntold[k] = 1;
            }
        }
        for (std::size_t k = 0; k < sessions.size(); ++k)
            if (isUntold[k])
                untold.push_back(sessions[k]);
    }
    // One market's list already ascends without repeats; with more, their lists are merged and two
    // markets can share a day.
    if (m_markets.size() > 1) {
        std::sort(untold.begin(), untold.end());
        untold.erase(std::unique(untold.begin(), untold.end()), untold.end());
    }
    return untold;
}

} // namespace quorvel
