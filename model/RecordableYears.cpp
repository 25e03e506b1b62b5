#include "RecordableYears.h"

#include "DateFormatter.h"

#include <QLocale>

#include <cmath>

namespace quorvel {

namespace {

// The first instant of the year in UTC, in the calendar's reckoning (Julian before 1582, as every calendar of
// the application counts).
Date startOfYearInUTC(int64_t year)
{
    DateComponents components;
    components.year = year;
    components.month = 1;
    components.day = 1;
    // A Gregorian calendar forms every day of these years; the fallbacks only keep the bounds ordered.
    return Calendar::utc()
        .date(components)
        .value_or(year <= RecordableYears::first ? Date::distantPast() : Date::distantFuture());
}

} // namespace

RecordableYears::Instants RecordableYears::instants()
{
    static const Instants bounds{startOfYearInUTC(first).addingSeconds(-secondsAheadAtFirst),
                                 startOfYearInUTC(last + 1).addingSeconds(secondsBehindAtLast)};
    return bounds;
}

QString RecordableYears::description()
{
    return QStringLiteral("the years %1 to %2").arg(first).arg(last);
}

QString RecordableYears::dateText(Date date, const Calendar& calendar)
{
    // The medium style writes the year whole, where the short style may cut it to two digits.
    DateFormatter formatter(calendar);
    formatter.setDateStyle(DateFormatter::Style::mediumStyle);
    const auto components = calendar.components(date);
    if (components.era && *components.era == 0)
        formatter.setDateFormat(QStringLiteral("MMM d, y G"));
    // A calendar pins an instant beyond the years it can count to its last day: the day it shows must be the
    // instant's own.
    const auto shown = calendar.date(components);
    if (shown && std::abs(shown->secondsSince1970 - date.secondsSince1970) < 1)
        if (const QString text = formatter.stringFromDate(date); !text.isEmpty())
            return text;
    return QStringLiteral("“%1 seconds from 1970-01-01 UTC”")
        .arg(QString::number(date.secondsSince1970, 'g', QLocale::FloatingPointShortest));
}

} // namespace quorvel
