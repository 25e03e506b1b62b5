/*
 * Converts between instants and calendar days, going through the calendar in both directions.
 * Building a day from an instant reads its components, so a component the calendar does not supply
 * becomes 0. normalizing() lets the calendar carry out-of-range fields by forming an instant and
 * reading it back. description() forms the instant again in the current calendar to format it. A
 * hash combines the three fields in order.
 */
#include "YearMonthDay.h"

#include "DateFormatter.h"

namespace quorvel {

namespace {

DateComponents dayComponents(int64_t year, int64_t month, int64_t day)
{
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    return components;
}

} // namespace

YearMonthDay::YearMonthDay(Date date, const Calendar& calendar)
{
    const DateComponents components = calendar.components(date);
    // A component the calendar leaves unset becomes 0, which no real month or day uses.
    year = components.year.value_or(0);
    month = components.month.value_or(0);
    day = components.day.value_or(0);
}

YearMonthDay YearMonthDay::normalizing(int64_t year, int64_t month, int64_t day, const Calendar& calendar)
{
    // When the calendar cannot form the numbers, the result is the day distantPast falls on, not
    // an error.
    const Date date = calendar.date(dayComponents(year, month, day)).value_or(Date::distantPast());
    return YearMonthDay(date, calendar);
}

QString YearMonthDay::description() const
{
    const Calendar calendar = Calendar::current();
    // The day is formatted in the current calendar, whatever calendar it was taken in. Numbers the
    // calendar cannot form fall back to distantPast.
    const Date date = calendar.date(dayComponents(year, month, day)).value_or(Date::distantPast());
    return DateFormatter(calendar).stringFromDate(date);
}

} // namespace quorvel

size_t std::hash<quorvel::YearMonthDay>::operator()(const quorvel::YearMonthDay& d) const noexcept
{
    size_t seed = 0;
    for (int64_t field : {d.year, d.month, d.day})
        seed ^= std::hash<int64_t>()(field) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
