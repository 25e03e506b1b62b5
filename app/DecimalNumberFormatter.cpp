#include "DecimalNumberFormatter.h"

#include "DirectionMarks.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <string>

namespace quorvel {

namespace {

// The run of digits (decimal digits of any script: "١٢", "۱۲", "१२") and separators to read: one capture group,
// each separator escaped inside the class. Invalid for separators that break the class; kept per thread for the
// last pair of separators.
const QRegularExpression& numberPattern(const QString& decimalSeparator, const QString& groupingSeparator)
{
    thread_local QString cachedDecimal;
    thread_local QString cachedGrouping;
    thread_local QRegularExpression cachedPattern;
    if (cachedPattern.pattern().isEmpty() || cachedDecimal != decimalSeparator || cachedGrouping != groupingSeparator) {
        cachedDecimal = decimalSeparator;
        cachedGrouping = groupingSeparator;
        cachedPattern = QRegularExpression(QStringLiteral("([\\d\\") + decimalSeparator + QStringLiteral("\\") +
                                               groupingSeparator + QStringLiteral("]+)"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    }
    return cachedPattern;
}

// An opening or closing parenthesis, the minus sign U+2212, the hyphen-minus, or the locale's own minus sign.
bool isNegativeSign(QChar c, const QString& minusSign)
{
    return c == u'(' || c == u')' || c == u'\u2212' || c == u'-' || minusSign.contains(c);
}

} // namespace

DecimalNumberFormatter::DecimalNumberFormatter()
{
    setNumberStyle(Style::decimal);
    setMaximumFractionDigits(INT64_MAX);
    setMinimumFractionDigits(0);
}

DecimalNumberFormatter DecimalNumberFormatter::currencyAccounting(const QString& currencyCode,
                                                                  int64_t minimumFractionDigits,
                                                                  int64_t maximumFractionDigits)
{
    DecimalNumberFormatter formatter;
    formatter.setCurrencyCode(currencyCode);
    formatter.setNumberStyle(Style::currencyAccounting);
    formatter.setMinimumFractionDigits(minimumFractionDigits);
    formatter.setMaximumFractionDigits(maximumFractionDigits);
    formatter.setLenient(true);
    return formatter;
}

std::optional<Decimal> DecimalNumberFormatter::parseDecimal(const QString& written) const
{
    // Only text without any character is empty; spaces go on to the search and find nothing.
    if (written.isEmpty())
        return m_treatsEmptyStringAsZero ? std::optional<Decimal>(Decimal(0)) : std::nullopt;

    const QString text = withoutDirectionMarks(written);
    const QString decimalSeparator = withoutDirectionMarks(this->decimalSeparator());
    const QString groupingSeparator = withoutDirectionMarks(this->groupingSeparator());
    const QRegularExpression& pattern = numberPattern(decimalSeparator, groupingSeparator);
    if (!pattern.isValid())
        return std::nullopt;
    // The first run that holds a digit: a run of separators alone is part of the text around the number (the
    // full stop of "सि.ए $1,000.00" in brx, the no-break space between "CAD" and "−1 000,00" in nb).
    QString candidate;
    for (QRegularExpressionMatchIterator runs = pattern.globalMatch(text); runs.hasNext() && candidate.isEmpty();) {
        const QString run = runs.next().captured(1);
        if (std::any_of(run.begin(), run.end(), [](QChar c) { return c.isDigit() || c.isSurrogate(); }))
            candidate = run;
    }
    if (candidate.isEmpty())
        return std::nullopt;
    if (!groupingSeparator.isEmpty())
        candidate.remove(groupingSeparator);

    // Digits, at most one decimal separator and more digits; the first character that does not fit
    // (a second separator) ends the number. Each digit is taken by its value, whatever its script; a digit
    // beyond the 16-bit range is a pair of surrogates.
    std::string integerDigits;
    std::string fractionDigits;
    bool seenSeparator = false;
    for (qsizetype i = 0; i < candidate.size();) {
        char32_t c = candidate[i].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && i + 1 < candidate.size() && candidate[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(candidate[i], candidate[i + 1]);
            width = 2;
        }
        if (const int digit = QChar::digitValue(c); digit >= 0 && digit <= 9) {
            (seenSeparator ? fractionDigits : integerDigits).push_back(static_cast<char>('0' + digit));
            i += width;
        } else if (!seenSeparator && !decimalSeparator.isEmpty() &&
                   QStringView(candidate).sliced(i).startsWith(decimalSeparator)) {
            seenSeparator = true;
            i += decimalSeparator.size();
        } else {
            break;
        }
    }
    if (integerDigits.empty() && fractionDigits.empty())
        return std::nullopt;

    std::string plain = integerDigits.empty() ? std::string("0") : integerDigits;
    if (!fractionDigits.empty())
        plain += '.' + fractionDigits;
    std::optional<Decimal> value = Decimal::parse(plain);
    if (!value)
        return std::nullopt;

    const QString minusSign = withoutDirectionMarks(this->minusSign());
    if (std::any_of(text.begin(), text.end(), [&](QChar c) { return isNegativeSign(c, minusSign); }))
        return Decimal(0) - *value;
    return value;
}

std::optional<Decimal> DecimalNumberFormatter::numberFromString(const QString& text) const
{
    return parseDecimal(text);
}

} // namespace quorvel
