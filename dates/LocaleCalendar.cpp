/*
 * Works the days of the process's default locale's calendar through ICU, while callers pass and
 * get Gregorian QDates. Each QDate becomes its UTC midnight in milliseconds, the single ICU
 * calendar is set to that instant, read or changed, and the resulting instant is turned back into
 * a QDate through its UTC components. The year, month-title and day-number formatters are fixed to
 * GMT, so they write the same day the calendar holds. Every method, const ones too, resets that
 * shared calendar, so two calls must never overlap.
 */
#include "LocaleCalendar.h"

#include "Calendar.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <string_view>

namespace quorvel {

namespace {

// ICU counts instants in milliseconds, so the day's UTC midnight in seconds is scaled by 1000.
UDate midnightOf(QDate day)
{
    return LocaleCalendar::midnight(day).secondsSince1970 * 1000.0;
}

// The reverse of midnightOf. Any instant within a UTC day gives that day, so a result a few hours
// past midnight still names the right date.
QDate dayAtMilliseconds(UDate milliseconds)
{
    return LocaleCalendar::dayAt(Date(milliseconds / 1000.0));
}

// Both hold UTF-16 code units, so the buffer is read as QChars, one unit for each.
QString text(const icu::UnicodeString& unicode)
{
    return QString(reinterpret_cast<const QChar*>(unicode.getBuffer()), unicode.length());
}

} // namespace

// Every day is worked in UTC, whose days have no gap or repeat: a day is its midnight there.
struct LocaleCalendar::Icu {
    icu::Locale locale = icu::Locale::getDefault();
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::DateFormat> year;
    std::unique_ptr<icu::DateFormat> monthTitle;
    std::unique_ptr<icu::DateFormat> dayNumber;

    // Lets the locale choose the order and words of the fields ("yMMMM" becomes its month name
    // with the year). Returns null where ICU makes no formatter.
    std::unique_ptr<icu::DateFormat> format(const char16_t* skeleton) const
    {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::DateFormat> made(
            icu::DateFormat::createInstanceForSkeleton(icu::UnicodeString(skeleton), locale, status));
        if (U_FAILURE(status) || !made)
            return nullptr;
        made->adoptTimeZone(icu::TimeZone::getGMT()->clone());
        return made;
    }

    // Keeps the letters exactly as given instead of letting the locale rearrange them: "y" writes
    // the year alone.
    std::unique_ptr<icu::DateFormat> pattern(const char16_t* letters) const
    {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(letters), locale, status);
        if (U_FAILURE(status))
            return nullptr;
        made->adoptTimeZone(icu::TimeZone::getGMT()->clone());
        return made;
    }

    QString write(const std::unique_ptr<icu::DateFormat>& format, QDate day) const
    {
        if (!format || !day.isValid())
            return {};
        icu::UnicodeString written;
        format->format(midnightOf(day), written);
        return text(written);
    }

    // The calendar set to the day; null where it cannot be.
    icu::Calendar* at(QDate day) const
    {
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(midnightOf(day), status);
        return U_SUCCESS(status) ? calendar.get() : nullptr;
    }
};

// Where the UTC calendar makes no date from the components, a default Date is returned.
Date LocaleCalendar::midnight(QDate day)
{
    DateComponents components;
    components.year = day.year();
    components.month = day.month();
    components.day = day.day();
    return Calendar::utc().date(components).value_or(Date());
}

// Missing components become 0, and month 0 gives an invalid QDate.
QDate LocaleCalendar::dayAt(Date instant)
{
    const DateComponents components = Calendar::utc().components(instant);
    return QDate(static_cast<int>(components.year.value_or(0)), static_cast<int>(components.month.value_or(0)),
                 static_cast<int>(components.day.value_or(0)));
}

LocaleCalendar::LocaleCalendar() : m_icu(std::make_unique<Icu>())
{
    UErrorCode status = U_ZERO_ERROR;
    // If the locale's calendar cannot be made, an en_US one is used instead.
    m_icu->calendar.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), m_icu->locale, status));
    if (U_FAILURE(status) || !m_icu->calendar) {
        status = U_ZERO_ERROR;
        m_icu->calendar.reset(icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), "en_US", status));
    }
    // Makes normalizing carry overflowing fields into the next month: day 30 of February 2021
    // becomes 2 March.
    m_icu->calendar->setLenient(true);
    m_icu->year = m_icu->pattern(u"y");
    m_icu->monthTitle = m_icu->format(u"yMMMM");
    m_icu->dayNumber = m_icu->format(u"d");
}

LocaleCalendar::~LocaleCalendar() = default;

bool LocaleCalendar::isGregorian() const
{
    return std::string_view(m_icu->calendar->getType()) == "gregorian";
}

// The month is counted from 1, although ICU counts from 0. Any failure gives a default Day.
LocaleCalendar::Day LocaleCalendar::dayOf(QDate day) const
{
    icu::Calendar* calendar = m_icu->at(day);
    if (!calendar)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    Day place{calendar->get(UCAL_ERA, status), calendar->get(UCAL_YEAR, status), calendar->get(UCAL_MONTH, status) + 1,
              calendar->get(UCAL_DATE, status)};
    return U_SUCCESS(status) ? place : Day{};
}

QDate LocaleCalendar::normalizing(const Day& day) const
{
    icu::Calendar& calendar = *m_icu->calendar;
    // Clears fields left over from earlier calls, so only the era, year, month and day set here
    // decide the instant.
    calendar.clear();
    calendar.set(UCAL_ERA, day.era);
    calendar.set(UCAL_YEAR, day.year);
    calendar.set(UCAL_MONTH, day.month - 1);
    calendar.set(UCAL_DATE, day.day);
    UErrorCode status = U_ZERO_ERROR;
    const UDate milliseconds = calendar.getTime(status);
    return U_SUCCESS(status) ? dayAtMilliseconds(milliseconds) : QDate();
}

// ICU's add keeps the day inside the new month, so 31 January plus one month is the last day of
// February.
QDate LocaleCalendar::adding(QDate day, UCalendarDateFields field, int amount) const
{
    icu::Calendar* calendar = m_icu->at(day);
    if (!calendar)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    calendar->add(field, amount, status);
    const UDate milliseconds = calendar->getTime(status);
    return U_SUCCESS(status) ? dayAtMilliseconds(milliseconds) : QDate();
}

QDate LocaleCalendar::addingDays(QDate day, int days) const
{
    return adding(day, UCAL_DATE, days);
}

QDate LocaleCalendar::addingMonths(QDate day, int months) const
{
    return adding(day, UCAL_MONTH, months);
}

QDate LocaleCalendar::addingYears(QDate day, int years) const
{
    return adding(day, UCAL_YEAR, years);
}

// Day 1 of the locale calendar's year: for a Persian year, that is in March.
QDate LocaleCalendar::firstOfYear(QDate day) const
{
    icu::Calendar* calendar = m_icu->at(day);
    if (!calendar)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    calendar->set(UCAL_DAY_OF_YEAR, 1);
    const UDate milliseconds = calendar->getTime(status);
    return U_SUCCESS(status) ? dayAtMilliseconds(milliseconds) : QDate();
}

QDate LocaleCalendar::lastOfYear(QDate day) const
{
    icu::Calendar* calendar = m_icu->at(day);
    if (!calendar)
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // The actual day count of this particular year: 366 in a Gregorian leap year.
    calendar->set(UCAL_DAY_OF_YEAR, calendar->getActualMaximum(UCAL_DAY_OF_YEAR, status));
    const UDate milliseconds = calendar->getTime(status);
    return U_SUCCESS(status) ? dayAtMilliseconds(milliseconds) : QDate();
}

Qt::DayOfWeek LocaleCalendar::weekday(QDate day) const
{
    icu::Calendar* calendar = m_icu->at(day);
    UErrorCode status = U_ZERO_ERROR;
    // Falls back to Monday where the calendar cannot be set. ICU's 1 (Sunday) maps to Qt's 7, and
    // ICU's 2 (Monday) maps to Qt's 1.
    const int weekday = calendar ? calendar->get(UCAL_DAY_OF_WEEK, status) : 2; // 1 Sunday … 7 Saturday
    return static_cast<Qt::DayOfWeek>(weekday == 1 ? 7 : weekday - 1);
}

int LocaleCalendar::daysInMonth(QDate day) const
{
    icu::Calendar* calendar = m_icu->at(day);
    if (!calendar)
        return 0;
    UErrorCode status = U_ZERO_ERROR;
    // Returns 0 where ICU fails.
    const int32_t days = calendar->getActualMaximum(UCAL_DATE, status);
    return U_SUCCESS(status) ? days : 0;
}

// The greatest month count over all years of the calendar, not the count of one particular year.
int LocaleCalendar::mostMonths() const
{
    return m_icu->calendar->getMaximum(UCAL_MONTH) + 1;
}

int LocaleCalendar::mostDays() const
{
    return m_icu->calendar->getMaximum(UCAL_DATE);
}

QString LocaleCalendar::yearText(QDate day) const
{
    return m_icu->write(m_icu->year, day);
}

QString LocaleCalendar::monthTitle(QDate day) const
{
    return m_icu->write(m_icu->monthTitle, day);
}

QString LocaleCalendar::dayNumber(QDate day) const
{
    return m_icu->write(m_icu->dayNumber, day);
}

// Short standalone names in the locale calendar's own symbols, starting from its first weekday.
// Returns empty on failure.
QStringList LocaleCalendar::weekdayNames() const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::DateFormatSymbols symbols(m_icu->locale, m_icu->calendar->getType(), status);
    if (U_FAILURE(status))
        return {};
    int32_t count = 0;
    // ICU numbers the weekdays from 1, Sunday, to 7.
    const icu::UnicodeString* names =
        symbols.getWeekdays(count, icu::DateFormatSymbols::STANDALONE, icu::DateFormatSymbols::SHORT);
    // Index 0 of the array is unused, so all seven names need a count of 8.
    if (count < 8)
        return {};
    QStringList ordered;
    const int first = m_icu->calendar->getFirstDayOfWeek(status);
    for (int i = 0; i < 7; ++i)
        ordered.append(text(names[(first - 1 + i) % 7 + 1]));
    return ordered;
}

Qt::DayOfWeek LocaleCalendar::firstDayOfWeek() const
{
    UErrorCode status = U_ZERO_ERROR;
    const int first = m_icu->calendar->getFirstDayOfWeek(status); // 1 Sunday … 7 Saturday
    // Uses the same mapping as weekday: ICU's 1 (Sunday) becomes Qt's 7.
    return static_cast<Qt::DayOfWeek>(first == 1 ? 7 : first - 1);
}

} // namespace quorvel
