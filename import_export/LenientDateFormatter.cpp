#include "LenientDateFormatter.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

namespace quorvel {

namespace {

icu::UnicodeString unicode(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

} // namespace

struct LenientDateFormatter::Icu {
    std::unique_ptr<icu::SimpleDateFormat> format;
};

LenientDateFormatter::LenientDateFormatter(Calendar calendar) : m_calendar(std::move(calendar)) {}

LenientDateFormatter::~LenientDateFormatter() = default;

void LenientDateFormatter::setDateFormat(const QString& pattern)
{
    m_dateFormat = pattern;
    m_icu.reset();
    if (pattern.isEmpty())
        return;
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), icu::Locale::getDefault(), status);
    if (U_FAILURE(status))
        return;
    format->setLenient(true);
    format->adoptTimeZone(icu::TimeZone::createTimeZone(unicode(m_calendar.timeZoneId())));
    m_icu = std::make_unique<Icu>(Icu{std::move(format)});
}

std::optional<Date> LenientDateFormatter::dateFromString(const QString& text) const
{
    if (!m_icu || text.isEmpty())
        return std::nullopt;
    icu::ParsePosition position(0);
    const UDate milliseconds = m_icu->format->parse(unicode(text), position);
    if (position.getIndex() == 0 || position.getErrorIndex() >= 0 || !std::isfinite(milliseconds))
        return std::nullopt;
    return m_calendar.startOfDay(Date(milliseconds / 1000.0));
}

} // namespace quorvel
