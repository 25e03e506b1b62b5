/*
 * Holds one ICU relative formatter, created with the default locale. localizedString picks a unit
 * from a table of fixed lengths and asks ICU for the numeric phrase.
 */
#include "RelativeDateTimeFormatter.h"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <cmath>

namespace quorvel {

struct RelativeDateTimeFormatter::Icu {
    std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;
};

RelativeDateTimeFormatter::RelativeDateTimeFormatter() : m_icu(std::make_unique<Icu>())
{
    UErrorCode status = U_ZERO_ERROR;
    auto formatter = std::make_unique<icu::RelativeDateTimeFormatter>(
        icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_FOR_MIDDLE_OF_SENTENCE, status);
    // On failure the formatter stays null, and every later localizedString returns an empty
    // string.
    if (U_SUCCESS(status))
        m_icu->formatter = std::move(formatter);
}

RelativeDateTimeFormatter::~RelativeDateTimeFormatter() = default;

QString RelativeDateTimeFormatter::localizedString(Date date, Date reference) const
{
    if (!m_icu->formatter)
        return QString();
    const double seconds = date.secondsSince(reference);
    if (!std::isfinite(seconds))
        return QString();
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    static constexpr Unit units[] = {
        {365 * 86400.0, UDAT_REL_UNIT_YEAR}, {30 * 86400.0, UDAT_REL_UNIT_MONTH}, {7 * 86400.0, UDAT_REL_UNIT_WEEK},
        {86400.0, UDAT_REL_UNIT_DAY},        {3600.0, UDAT_REL_UNIT_HOUR},        {60.0, UDAT_REL_UNIT_MINUTE},
        {1.0, UDAT_REL_UNIT_SECOND},
    };
    // Seconds is the fallback for distances under one second, such as 0.4 s.
    Unit chosen = units[std::size(units) - 1];
    for (const Unit& unit : units) {
        if (std::abs(seconds) >= unit.seconds) {
            chosen = unit;
            break;
        }
    }
    // A count of zero still reads as past or future by its sign.
    double count = std::trunc(seconds / chosen.seconds);
    if (count == 0)
        count = std::signbit(seconds) ? -0.0 : 0.0;
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    m_icu->formatter->formatNumeric(count, chosen.unit, text, status);
    if (U_FAILURE(status))
        return QString();
    // UnicodeString stores UTF-16 just as QChar does, so the buffer is copied as is by its length.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace quorvel
