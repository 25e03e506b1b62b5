/*
 * Formats instants through an ICU formatter that is built lazily and cached. Each setter stores
 * its setting and drops the cached formatter. icu() rebuilds it on the next stringFromDate from
 * the locale, from either the pattern or the two styles, and from the calendar's time zone. Copies
 * take the settings but not the cache, so each copy builds its own formatter. Because the cache is
 * mutable and filled inside const calls, one thread at a time must use an object.
 */
#include "DateFormatter.h"

#include "IcuDateStyle.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

namespace quorvel {

struct DateFormatter::Icu {
    std::unique_ptr<icu::DateFormat> format;
};

DateFormatter::DateFormatter(Calendar calendar) : m_calendar(std::move(calendar)) {}

// m_icu starts empty, so the copy builds its own formatter when it is first used.
DateFormatter::DateFormatter(const DateFormatter& other)
    : m_calendar(other.m_calendar), m_dateStyle(other.m_dateStyle), m_timeStyle(other.m_timeStyle),
      m_localeId(other.m_localeId), m_dateFormat(other.m_dateFormat)
{
}

DateFormatter& DateFormatter::operator=(const DateFormatter& other)
{
    if (this != &other) {
        m_calendar = other.m_calendar;
        m_dateStyle = other.m_dateStyle;
        m_timeStyle = other.m_timeStyle;
        m_localeId = other.m_localeId;
        m_dateFormat = other.m_dateFormat;
        // The formatter held here was made for the old settings, so it is dropped.
        invalidate();
    }
    return *this;
}

DateFormatter::~DateFormatter() = default;

void DateFormatter::invalidate()
{
    m_icu.reset();
}

void DateFormatter::setDateStyle(Style style)
{
    m_dateStyle = style;
    // icu() uses the styles only when the pattern is empty, so clearing it puts the new style in
    // force.
    m_dateFormat.clear();
    invalidate();
}

void DateFormatter::setTimeStyle(Style style)
{
    m_timeStyle = style;
    m_dateFormat.clear();
    invalidate();
}

void DateFormatter::setDateFormat(const QString& pattern)
{
    m_dateFormat = pattern;
    invalidate();
}

void DateFormatter::setCalendar(const Calendar& calendar)
{
    m_calendar = calendar;
    invalidate();
}

void DateFormatter::setLocale(const QString& localeId)
{
    m_localeId = localeId;
    invalidate();
}

const DateFormatter::Icu* DateFormatter::icu() const
{
    if (m_icu)
        return m_icu.get();
    const icu::Locale locale =
        m_localeId.isEmpty() ? icu::Locale::getDefault() : icu::Locale(m_localeId.toLatin1().constData());
    auto made = std::make_unique<Icu>();
    if (m_dateFormat.isEmpty()) {
        made->format.reset(
            icu::DateFormat::createDateTimeInstance(icuDateStyle(m_dateStyle), icuDateStyle(m_timeStyle), locale));
    } else {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString pattern(reinterpret_cast<const char16_t*>(m_dateFormat.utf16()),
                                         static_cast<int32_t>(m_dateFormat.size()));
        auto patterned = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
        // When ICU refuses the pattern, format stays null and nothing is cached, so every later
        // call tries again and returns null.
        if (U_SUCCESS(status))
            made->format = std::move(patterned);
    }
    if (!made->format)
        return nullptr;
    const QString zoneId = m_calendar.timeZoneId();
    // adoptTimeZone takes ownership of the zone that createTimeZone returns.
    made->format->adoptTimeZone(icu::TimeZone::createTimeZone(
        icu::UnicodeString(reinterpret_cast<const char16_t*>(zoneId.utf16()), static_cast<int32_t>(zoneId.size()))));
    m_icu = std::move(made);
    return m_icu.get();
}

QString DateFormatter::stringFromDate(Date date) const
{
    const bool styled = m_dateStyle != Style::none || m_timeStyle != Style::none;
    // When both styles are none and there is no pattern, there is nothing to format, so this
    // returns early without building ICU.
    if ((!styled && m_dateFormat.isEmpty()) || !std::isfinite(date.secondsSince1970))
        return QString();
    const Icu* formatter = icu();
    if (!formatter)
        return QString();
    icu::UnicodeString text;
    // ICU expects milliseconds since 1970; for example, 1.5 seconds becomes 1500.
    formatter->format->format(date.secondsSince1970 * 1000.0, text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace quorvel
