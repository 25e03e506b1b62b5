#include "RecordableYears.h"

namespace quorvel {

namespace {

Date startOfYear(int64_t year, const Calendar& calendar)
{
    DateComponents components;
    components.year = year;
    components.month = 1;
    components.day = 1;
    // A Gregorian calendar forms every day of these years; the fallbacks only keep the bounds ordered.
    return calendar.date(components)
        .value_or(year <= RecordableYears::first ? Date::distantPast() : Date::distantFuture());
}

} // namespace

RecordableYears::Instants RecordableYears::instants(const Calendar& calendar)
{
    return {startOfYear(first, calendar), startOfYear(last + 1, calendar)};
}

QString RecordableYears::description()
{
    return QStringLiteral("the years %1 to %2").arg(first).arg(last);
}

} // namespace quorvel
