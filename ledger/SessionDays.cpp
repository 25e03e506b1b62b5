#include "SessionDays.h"

#include "EquityInfo.h"

#include <algorithm>
#include <chrono>

namespace quorvel {

namespace {

// The longest a market closes for.
constexpr int64_t kLongestClosureDays = 14;

std::chrono::sys_days sysDays(const YearMonthDay& day)
{
    return std::chrono::sys_days(std::chrono::year(static_cast<int>(day.year)) /
                                 std::chrono::month(static_cast<unsigned>(day.month)) /
                                 std::chrono::day(static_cast<unsigned>(day.day)));
}

} // namespace

int64_t dayNumber(const YearMonthDay& day)
{
    return sysDays(day).time_since_epoch().count();
}

YearMonthDay dayOfNumber(int64_t number)
{
    const std::chrono::year_month_day ymd{std::chrono::sys_days(std::chrono::days(number))};
    return {static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day())};
}

MarketSessions MarketSessions::of(const EquityInfo& equity)
{
    MarketSessions market{equity.calendar(), std::nullopt};
    if (const auto period = equity.recentTradingPeriod()) {
        const DateComponents opened = market.calendar.components(period->lowerBound);
        market.opening = TimeOfDay{opened.hour.value_or(0), opened.minute.value_or(0), opened.second.value_or(0)};
    }
    return market;
}

MarketSessions MarketSessions::everyWeekday(const Calendar& calendar)
{
    return {calendar, TimeOfDay{}};
}

std::vector<YearMonthDay> MarketSessions::sessionsOpenedBy(Date now, const YearMonthDay& first,
                                                           const YearMonthDay& last, const Calendar& dayCalendar) const
{
    std::vector<YearMonthDay> sessions;
    if (last < first)
        return sessions;
    const YearMonthDay today(now, calendar);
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
    sessions.reserve(static_cast<std::size_t>(to - from + 1));
    for (int64_t number = from; number <= to; ++number) {
        const std::chrono::weekday weekday{std::chrono::sys_days(std::chrono::days(number))};
        if (weekday == std::chrono::Saturday || weekday == std::chrono::Sunday)
            continue;
        const YearMonthDay day = dayOfNumber(number);
        if (today < day)
            break;
        std::optional<Date> opened;
        if (day == today) {
            opened = opening ? opens(day) : std::nullopt;
            if (!opened || now < *opened)
                continue;
        }
        if (sameDays) {
            sessions.push_back(day);
            continue;
        }
        if (!opened)
            opened = opens(day);
        if (!opened)
            continue;
        const YearMonthDay opensOn(*opened, dayCalendar);
        if (!(opensOn < first) && !(last < opensOn))
            sessions.push_back(opensOn);
    }
    // Around a change of a zone's offset two sessions may open on one day of the other calendar.
    sessions.erase(std::unique(sessions.begin(), sessions.end()), sessions.end());
    return sessions;
}

std::vector<DaySpan> spansToldByCloses(std::vector<YearMonthDay> closeDays)
{
    std::vector<int64_t> days;
    days.reserve(closeDays.size());
    for (const YearMonthDay& day : closeDays)
        days.push_back(dayNumber(day));
    std::sort(days.begin(), days.end());
    std::vector<DaySpan> spans;
    for (std::size_t k = 0; k < days.size(); ++k) {
        if (k > 0 && days[k] - days[k - 1] <= kLongestClosureDays)
            spans.back().last = dayOfNumber(days[k]);
        else
            spans.push_back({dayOfNumber(days[k]), dayOfNumber(days[k])});
    }
    return spans;
}

void UntoldSessions::add(const MarketSessions& market, std::vector<DaySpan> told)
{
    auto found = std::find_if(m_markets.begin(), m_markets.end(),
                              [&market](const Market& known) { return known.sessions == market; });
    if (found == m_markets.end())
        found = m_markets.insert(m_markets.end(), Market{market, {}});
    found->answers.push_back(std::move(told));
}

std::vector<YearMonthDay> UntoldSessions::days(Date now, const YearMonthDay& first, const YearMonthDay& last,
                                               const Calendar& dayCalendar) const
{
    std::vector<YearMonthDay> untold;
    for (const Market& market : m_markets) {
        const std::vector<YearMonthDay> sessions = market.sessions.sessionsOpenedBy(now, first, last, dayCalendar);
        std::vector<char> isUntold(sessions.size(), 0);
        for (const std::vector<DaySpan>& spans : market.answers) {
            std::size_t span = 0;
            for (std::size_t k = 0; k < sessions.size(); ++k) {
                while (span < spans.size() && spans[span].last < sessions[k])
                    ++span;
                if (span == spans.size() || sessions[k] < spans[span].first)
                    isUntold[k] = 1;
            }
        }
        for (std::size_t k = 0; k < sessions.size(); ++k)
            if (isUntold[k])
                untold.push_back(sessions[k]);
    }
    if (m_markets.size() > 1) {
        std::sort(untold.begin(), untold.end());
        untold.erase(std::unique(untold.begin(), untold.end()), untold.end());
    }
    return untold;
}

} // namespace quorvel
