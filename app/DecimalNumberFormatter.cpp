#include "DecimalNumberFormatter.h"

#include <QRegularExpression>

#include <algorithm>
#include <cstdint>
#include <string>

namespace quorvel {

namespace {

// The run of digits and separators to read: one capture group, each separator escaped inside the
// class. Invalid for separators that break the class; kept per thread for the last pair of separators.
const QRegularExpression& numberPattern(const QString& decimalSeparator, const QString& groupingSeparator)
{
    thread_local QString cachedDecimal;
    thread_local QString cachedGrouping;
    thread_local QRegularExpression cachedPattern;
    if (cachedPattern.pattern().isEmpty() || cachedDecimal != decimalSeparator || cachedGrouping != groupingSeparator) {
        cachedDecimal = decimalSeparator;
        cachedGrouping = groupingSeparator;
        cachedPattern = QRegularExpression(QStringLiteral("([0-9\\") + decimalSeparator + QStringLiteral("\\") +
                                               groupingSeparator + QStringLiteral("]+)"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    }
    return cachedPattern;
}

// An opening or closing parenthesis, the minus sign U+2212 or the hyphen-minus.
bool isNegativeSign(QChar c)
{
    return c == u'(' || c == u')' || c == u'\u2212' || c == u'-';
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

std::optional<Decimal> DecimalNumberFormatter::parseDecimal(const QString& text) const
{
    // Only text without any character is empty; spaces go on to the search and find nothing.
    if (text.isEmpty())
        return m_treatsEmptyStringAsZero ? std::optional<Decimal>(Decimal(0)) : std::nullopt;

    const QString decimalSeparator = this->decimalSeparator();
    const QString groupingSeparator = this->groupingSeparator();
    const QRegularExpression& pattern = numberPattern(decimalSeparator, groupingSeparator);
    if (!pattern.isValid())
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;

    QString candidate = match.captured(1);
    if (!groupingSeparator.isEmpty())
        candidate.remove(groupingSeparator);

    // Digits, at most one decimal separator and more digits; the first character that does not fit
    // (a second separator) ends the number.
    std::string integerDigits;
    std::string fractionDigits;
    bool seenSeparator = false;
    for (qsizetype i = 0; i < candidate.size();) {
        const QChar c = candidate[i];
        if (c >= u'0' && c <= u'9') {
            (seenSeparator ? fractionDigits : integerDigits).push_back(static_cast<char>(c.unicode()));
            ++i;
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

    if (std::any_of(text.begin(), text.end(), isNegativeSign))
        return Decimal(0) - *value;
    return value;
}

std::optional<Decimal> DecimalNumberFormatter::numberFromString(const QString& text) const
{
    return parseDecimal(text);
}

} // namespace quorvel
