/*
 * Implements Calendar over ICU's Gregorian calendar. Each distinct zone is registered once,
 * process-wide, as a shared, immutable Zone with a dense index. Each thread keeps its own mutable
 * ICU calendar per zone, in a vector slot at that index. Every operation takes the thread's
 * calendar and either points it at an instant (setInstant) or clears it and sets fields, then
 * reads back fields or an instant (instant). ICU works in whole milliseconds, so the fraction
 * below a millisecond is split off first and added back at the end.
 */
#include "Calendar.h"

#include <QHashFunctions>

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quorvel {

// One per distinct zone identifier for the whole process (zones are never released), so that a
// thread can keep its own ICU calendar for a zone in a plain vector slot.
struct Calendar::Zone {
    // The ID ICU reports for the zone, not the name asked for; operator== and the registry's
    // sharing compare this.
    QString id;
    // Assigned from 0 in registration order, so it can index each thread's calendar vector without
    // gaps.
    size_t index = 0;
    // Never changed after registration; each thread's calendar works on its own clone.
    std::unique_ptr<const icu::TimeZone> timeZone;
};

namespace {

constexpr double kMillisPerSecond = 1000.0;
constexpr int64_t kNanosPerMilli = 1'000'000;

QString toQString(const icu::UnicodeString& text)
{
    // QChar and char16_t are both UTF-16 code units, so the buffer is read as it stands, with no
    // conversion.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

icu::UnicodeString toUnicode(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

// All zones made so far, by the names they were asked for. Guarded by its mutex; zones themselves are
// immutable once registered.
class ZoneRegistry {
public:
    static ZoneRegistry& shared()
    {
        // A function-local static is initialised once, even when first reached from several
        // threads.
        static ZoneRegistry registry;
        return registry;
    }

    // `given` lets a caller that already holds a zone object hand it over; when it is null, the
    // zone is made from `name`.
    std::shared_ptr<const Calendar::Zone> zone(const QString& name, std::unique_ptr<icu::TimeZone> given)
    {
        std::lock_guard lock(m_mutex);
        // Names are cached, so a repeated name costs one map lookup and no ICU work.
        if (auto found = m_byName.find(name); found != m_byName.end())
            return found->second;

        std::unique_ptr<icu::TimeZone> timeZone = std::move(given);
        if (!timeZone)
            timeZone.reset(icu::TimeZone::createTimeZone(toUnicode(name)));
        // ICU gives its unknown zone for a name it does not recognise; that case, like a failed
        // creation, falls back to UTC.
        if (!timeZone || *timeZone == icu::TimeZone::getUnknown())
            timeZone.reset(icu::TimeZone::createTimeZone(icu::UnicodeString(u"UTC")));
        icu::UnicodeString id;
        timeZone->getID(id);
        const QString zoneId = toQString(id);

        // Two names may designate one zone ("UTC" and an unknown name); they share one entry.
        std::shared_ptr<const Calendar::Zone> result;
        // Linear scan by resolved ID. For example, "Nowhere/Place" resolves to UTC and reuses the
        // UTC entry and its index, so threads build no duplicate calendar.
        for (const auto& [key, existing] : m_byName) {
            if (existing->id == zoneId) {
                result = existing;
                break;
            }
        }
        if (!result) {
            auto zone = std::make_shared<Calendar::Zone>();
            zone->id = zoneId;
            // Only ever grows, which matches zones never being released.
            zone->index = m_count++;
            zone->timeZone = std::move(timeZone);
            result = std::move(zone);
        }
        m_byName.emplace(name, result);
        return result;
    }

private:
    std::mutex m_mutex;
    std::unordered_map<QString, std::shared_ptr<const Calendar::Zone>> m_byName;
    size_t m_count = 0;
};

// The calling thread's ICU calendar for a zone, made on first use. ICU calendars are mutable and not
// thread-safe, and making one is costly, so each thread keeps one per zone.
icu::Calendar& threadCalendar(const Calendar::Zone& zone)
{
    // One slot per zone index, filled lazily. Each thread has its own vector, so no lock is needed
    // here.
    thread_local std::vector<std::unique_ptr<icu::GregorianCalendar>> calendars;
    // For example, index 3 with size 2 resizes to 4; slots 2 and 3 stay null until used.
    if (calendars.size() <= zone.index)
        calendars.resize(zone.index + 1);
    auto& calendar = calendars[zone.index];
    if (!calendar) {
        UErrorCode status = U_ZERO_ERROR;
        // The GregorianCalendar adopts the cloned zone it is given, so the registry's zone stays
        // untouched.
        calendar = std::make_unique<icu::GregorianCalendar>(zone.timeZone->clone(), icu::Locale::getDefault(), status);
        if (U_FAILURE(status))
            calendar = std::make_unique<icu::GregorianCalendar>(zone.timeZone->clone(), icu::Locale::getRoot(), status);
        // Lenient mode lets out-of-range fields carry over, for example month 12 (0-based) becomes
        // January of the next year, as date() relies on.
        calendar->setLenient(true);
        // A local time skipped by a daylight-saving change means the first instant after the gap; a
        // repeated one means its first occurrence, so that a day starts at its earliest instant.
        calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    }
    return *calendar;
}

bool fitsInt32(int64_t value)
{
    return value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max();
}

// Points the calendar at the instant; false for an instant it cannot hold (NaN).
bool setInstant(icu::Calendar& calendar, Date date, double& subMillisecond)
{
    // Seconds are converted to milliseconds, the unit ICU's UDate uses.
    const double millis = date.secondsSince1970 * kMillisPerSecond;
    if (!std::isfinite(millis))
        return false;
    // Floor rather than truncation keeps subMillisecond in [0, 1) for negative instants too: -1.5
    // ms gives whole -2 and fraction 0.5.
    const double whole = std::floor(millis);
    subMillisecond = millis - whole;
    UErrorCode status = U_ZERO_ERROR;
    calendar.setTime(whole, status);
    return U_SUCCESS(status);
}

std::optional<Date> instant(icu::Calendar& calendar, double extraMillis)
{
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = calendar.getTime(status);
    if (U_FAILURE(status))
        return std::nullopt;
    // extraMillis restores the sub-millisecond part that ICU cannot hold.
    return Date((millis + extraMillis) / kMillisPerSecond);
}

} // namespace

Calendar::Calendar()
{
    // The zone object is passed on to the registry under its own ID, so it is not created a second
    // time.
    std::unique_ptr<icu::TimeZone> defaultZone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    defaultZone->getID(id);
    m_zone = ZoneRegistry::shared().zone(toQString(id), std::move(defaultZone));
}

Calendar::Calendar(const QString& timeZoneId) : m_zone(ZoneRegistry::shared().zone(timeZoneId, nullptr)) {}

QString Calendar::timeZoneId() const
{
    return m_zone->id;
}

int Calendar::secondsFromUTC(Date date) const
{
    icu::Calendar& calendar = threadCalendar(*m_zone);
    double subMillisecond = 0;
    if (!setInstant(calendar, date, subMillisecond))
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    // Standard offset plus daylight offset, in milliseconds. New York in summer: -18000000 +
    // 3600000 = -14400000, which gives -14400 seconds.
    const int32_t offset = calendar.get(UCAL_ZONE_OFFSET, status) + calendar.get(UCAL_DST_OFFSET, status);
    // On failure, 0 is returned, as for a non-finite instant.
    return U_SUCCESS(status) ? offset / 1000 : 0;
}

DateComponents Calendar::components(Date date) const
{
    icu::Calendar& calendar = threadCalendar(*m_zone);
    DateComponents result;
    double subMillisecond = 0;
    if (!setInstant(calendar, date, subMillisecond))
        return result;

    UErrorCode status = U_ZERO_ERROR;
    // Errors accumulate in `status`; one check at the end discards the whole result.
    auto field = [&](UCalendarDateFields f) { return static_cast<int64_t>(calendar.get(f, status)); };
    result.era = field(UCAL_ERA);
    result.year = field(UCAL_YEAR);
    // ICU counts months from 0.
    const int64_t month0 = field(UCAL_MONTH);
    result.month = month0 + 1;
    result.day = field(UCAL_DATE);
    result.hour = field(UCAL_HOUR_OF_DAY);
    result.minute = field(UCAL_MINUTE);
    result.second = field(UCAL_SECOND);
    // For example, 123 ms with a fraction of 0.4567 gives 123000000 + 456700 = 123456700 ns.
    const int64_t nanos = field(UCAL_MILLISECOND) * kNanosPerMilli + std::llround(subMillisecond * kNanosPerMilli);
    // Rounding the fraction at 999 ms can reach 1000000000 ns, so the value is capped.
    result.nanosecond = std::min<int64_t>(nanos, 999'999'999);
    result.weekday = field(UCAL_DAY_OF_WEEK);
    // Quarters follow 0-based months: month0 11 gives quarter 4.
    result.quarter = month0 / 3 + 1;
    result.weekOfMonth = field(UCAL_WEEK_OF_MONTH);
    result.weekOfYear = field(UCAL_WEEK_OF_YEAR);
    result.yearForWeekOfYear = field(UCAL_YEAR_WOY);
    if (U_FAILURE(status))
        return DateComponents();
    return result;
}

std::optional<Date> Calendar::date(const DateComponents& components) const
{
    // Copied so that a timeZone in the components can replace it for this call only.
    std::shared_ptr<const Zone> zone = m_zone;
    if (components.timeZone && *components.timeZone != zone->id)
        zone = Calendar(*components.timeZone).m_zone;
    icu::Calendar& calendar = threadCalendar(*zone);

    const int64_t year = components.year.value_or(1);
    const int64_t month = components.month.value_or(1);
    // Stops `month - 1` from overflowing before the int32 range check.
    if (month == std::numeric_limits<int64_t>::min())
        return std::nullopt;
    const int64_t month0 = month - 1;
    const int64_t day = components.day.value_or(1);
    const int64_t hour = components.hour.value_or(0);
    const int64_t minute = components.minute.value_or(0);
    const int64_t second = components.second.value_or(0);
    const int64_t nanos = components.nanosecond.value_or(0);
    // Whole milliseconds go to ICU; the remainder is added back as a fraction. Truncating division
    // keeps the signs consistent: -1500000 ns gives -1 ms plus -0.5 ms.
    const int64_t millis = nanos / kNanosPerMilli;
    // A default era is only range-checked here; the era field is set only when one is given.
    for (int64_t value : {components.era.value_or(1), year, month0, day, hour, minute, second, millis}) {
        if (!fitsInt32(value))
            return std::nullopt;
    }

    // Clears fields left by earlier use of this thread's shared calendar, so absent components
    // take ICU's defaults.
    calendar.clear();
    if (components.era)
        calendar.set(UCAL_ERA, static_cast<int32_t>(*components.era));
    calendar.set(UCAL_YEAR, static_cast<int32_t>(year));
    calendar.set(UCAL_MONTH, static_cast<int32_t>(month0));
    calendar.set(UCAL_DATE, static_cast<int32_t>(day));
    calendar.set(UCAL_HOUR_OF_DAY, static_cast<int32_t>(hour));
    calendar.set(UCAL_MINUTE, static_cast<int32_t>(minute));
    calendar.set(UCAL_SECOND, static_cast<int32_t>(second));
    calendar.set(UCAL_MILLISECOND, static_cast<int32_t>(millis));
    return instant(calendar, static_cast<double>(nanos % kNanosPerMilli) / kNanosPerMilli);
}

double Calendar::secondsUntilNextDay(Date now, double longest) const
{
    DateComponents oneDay;
    oneDay.day = 1;
    // Adds one calendar day to the start of today, so days of 23 or 25 hours across a
    // daylight-saving change come out right.
    const auto nextDay = adding(oneDay, startOfDay(now));
    // For example, 30 s left with `longest` 60 gives 30; a negative difference becomes 0.
    return nextDay ? std::clamp(nextDay->secondsSince(now), 0.0, longest) : longest;
}

Date Calendar::startOfDay(Date date) const
{
    icu::Calendar& calendar = threadCalendar(*m_zone);
    double subMillisecond = 0;
    if (!setInstant(calendar, date, subMillisecond))
        return date;
    UErrorCode status = U_ZERO_ERROR;
    // The instant's local day is read, then the fields are cleared so the time of day drops. With
    // only date fields set, the result is midnight, or the first valid instant after a skipped
    // one.
    const int32_t era = calendar.get(UCAL_ERA, status);
    const int32_t year = calendar.get(UCAL_YEAR, status);
    const int32_t month = calendar.get(UCAL_MONTH, status);
    const int32_t day = calendar.get(UCAL_DATE, status);
    if (U_FAILURE(status))
        return date;
    calendar.clear();
    calendar.set(UCAL_ERA, era);
    calendar.set(UCAL_YEAR, year);
    calendar.set(UCAL_MONTH, month);
    calendar.set(UCAL_DATE, day);
    // If ICU cannot give the instant, the input is returned unchanged.
    return instant(calendar, 0).value_or(date);
}

std::optional<Date> Calendar::adding(const DateComponents& components, Date date) const
{
    icu::Calendar& calendar = threadCalendar(*m_zone);
    double subMillisecond = 0;
    if (!setInstant(calendar, date, subMillisecond))
        return std::nullopt;

    UErrorCode status = U_ZERO_ERROR;
    // Absent or zero amounts are skipped, and once an add has failed, the later ones are skipped
    // too.
    auto add = [&](UCalendarDateFields field, std::optional<int64_t> amount) {
        if (!amount || *amount == 0 || U_FAILURE(status))
            return;
        if (!fitsInt32(*amount)) {
            status = U_ILLEGAL_ARGUMENT_ERROR;
            return;
        }
        calendar.add(field, static_cast<int32_t>(*amount), status);
    };
    // Largest units first, as the wall clock reads them: 31 January plus one month is the last day of
    // February, and a day across a daylight-saving change keeps the time of day.
    add(UCAL_ERA, components.era);
    add(UCAL_YEAR, components.year);
    add(UCAL_YEAR_WOY, components.yearForWeekOfYear);
    if (components.quarter) {
        if (!fitsInt32(*components.quarter))
            return std::nullopt;
        // A quarter is added as three months.
        add(UCAL_MONTH, *components.quarter * 3); // checked again: three times an int32 may not fit
    }
    add(UCAL_MONTH, components.month);
    add(UCAL_WEEK_OF_YEAR, components.weekOfYear);
    add(UCAL_WEEK_OF_MONTH, components.weekOfMonth);
    add(UCAL_DAY_OF_WEEK_IN_MONTH, components.weekdayOrdinal);
    add(UCAL_DATE, components.day);
    add(UCAL_DAY_OF_WEEK, components.weekday);
    add(UCAL_HOUR_OF_DAY, components.hour);
    add(UCAL_MINUTE, components.minute);
    add(UCAL_SECOND, components.second);
    const int64_t nanos = components.nanosecond.value_or(0);
    // Whole milliseconds are added through ICU; the remaining nanoseconds and the input's fraction
    // are added back at the end.
    add(UCAL_MILLISECOND, nanos / kNanosPerMilli);
    if (U_FAILURE(status))
        return std::nullopt;
    return instant(calendar, subMillisecond + static_cast<double>(nanos % kNanosPerMilli) / kNanosPerMilli);
}

bool operator==(const Calendar& a, const Calendar& b)
{
    // Identical pointers answer at once; otherwise the zone IDs are compared.
    return a.m_zone == b.m_zone || a.m_zone->id == b.m_zone->id;
}

} // namespace quorvel
