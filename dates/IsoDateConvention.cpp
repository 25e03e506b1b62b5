/*
 * Decides whether a pattern or a text follows the year-first numeric convention, and gives the
 * locale to write such dates in. The pattern test walks the pattern's parts, the text tests match
 * its start with regular expressions, and the locale is the default one with two keywords set.
 */
#include "IsoDateConvention.h"

#include "DatePatternParts.h"

#include <unicode/locid.h>

#include <QRegularExpression>

namespace quorvel {

bool IsoDateConvention::isIsoPattern(const QString& pattern)
{
    std::optional<QChar> first; // of the year, month and day fields
    for (const DatePatternParts::Part& part : DatePatternParts::of(pattern)) {
        if (!part.isField())
            continue;
        const QChar letter = part.letter;
        // An era or a month name ("MMM" and longer) rules the pattern out even after its first
        // field: "y MMM d" gives false.
        if (letter == u'G' || ((letter == u'M' || letter == u'L') && part.count >= 3))
            return false;
        const bool year = letter == u'y' || letter == u'Y' || letter == u'u' || letter == u'r';
        // Only the first year, month or day field counts: "yyyy-MM-dd" gives true, "dd/MM/yyyy"
        // false.
        if (!first && (year || letter == u'M' || letter == u'L' || letter == u'd'))
            first = year ? u'y' : letter;
    }
    return first == u'y';
}

bool IsoDateConvention::isIsoText(const QString& text)
{
    // The lookahead refuses a third number of three digits: "2022-01-034" does not match.
    static const QRegularExpression iso(QStringLiteral("^\\s*[0-9]+-[0-9]{1,2}-[0-9]{1,2}(?![0-9])"));
    return iso.match(text).hasMatch();
}

bool IsoDateConvention::hasTwoDigitYear(const QString& text)
{
    static const QRegularExpression twoDigits(QStringLiteral("^\\s*[0-9]{1,2}-"));
    return twoDigits.match(text).hasMatch();
}

QString IsoDateConvention::localeId()
{
    icu::Locale locale = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    locale.setKeywordValue("calendar", "gregorian", status);
    locale.setKeywordValue("numbers", "latn", status);
    return QString::fromLatin1(locale.getName());
}

} // namespace quorvel
