#pragma once

#include "Date.h"
#include "DateComponents.h"

#include <memory>
#include <optional>

#include <QString>

namespace quorvel {

// A Gregorian calendar in one time zone (ICU underneath). A cheap value: copies share the zone.
// Safe to use from any thread.
class Calendar {
public:
    // The user's calendar: the process's default time zone.
    Calendar();
    // Gregorian in the named IANA zone ("America/New_York", "UTC"); an unknown name gives UTC.
    explicit Calendar(const QString& timeZoneId);
    static Calendar current() { return Calendar(); }
    static Calendar utc() { return Calendar(QStringLiteral("UTC")); }

    QString timeZoneId() const;
    // Offset of the zone from UTC at the instant, in seconds.
    int secondsFromUTC(Date date) const;

    // Era, year, month (1…12), day, hour, minute, second, nanosecond, weekday (1 = Sunday), quarter,
    // weekOfMonth, weekOfYear and yearForWeekOfYear of the instant in this calendar's zone.
    DateComponents components(Date date) const;

    // The instant the components designate (absent fields take their smallest value: midnight of the
    // day, the first day of the month…); out-of-range values carry into the neighbouring units
    // (year 2024, month 3, day 0 is 29 February 2024). When the designated local time does not exist
    // (a midnight skipped by a daylight-saving change) the first instant after the gap is given.
    // Nothing when the fields designate no instant the calendar can represent. Reads era, year, month,
    // day, hour, minute, second and nanosecond (week-based fields, weekday and quarter are not used); a
    // present timeZone takes the place of the calendar's zone.
    std::optional<Date> date(const DateComponents& components) const;

    // The first instant of the instant's day in this zone.
    Date startOfDay(Date date) const;

    // The instant with the components added (each field present, positive or negative), carrying as
    // date() does; nothing when the calendar cannot represent the result.
    std::optional<Date> adding(const DateComponents& components, Date date) const;

    // The seconds from the instant until its day ends in this zone, at most `longest` (so that a timer waiting
    // for the turn of the day reads the clock again now and then); `longest` when the calendar cannot tell.
    double secondsUntilNextDay(Date now, double longest) const;

    friend bool operator==(const Calendar& a, const Calendar& b); // same zone

    struct Zone; // opaque: the process-wide ICU zone a calendar works in

private:
    std::shared_ptr<const Zone> m_zone;
};

} // namespace quorvel
