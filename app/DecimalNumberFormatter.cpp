#include "DecimalNumberFormatter.h"

#include "DirectionMarks.h"

#include <QRegularExpression>
#include <QStringList>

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

// Whether the text holds a decimal digit of any script.
bool containsDigit(QStringView text)
{
    for (const char32_t c : text.toUcs4())
        if (QChar::category(c) == QChar::Number_DecimalDigit)
            return true;
    return false;
}

// Whether every grouping separator of the run stands where the grouping puts one: between the digits before the
// decimal separator, the last group of the primary size and the others of the secondary one, the first no larger
// and not beginning with zero.
// Separators that begin or end the run are the text's around the number, not the number's.
bool groupedAsWritten(QString run, const QString& decimalSeparator, const QString& groupingSeparator,
                      NumberFormatter::GroupingSizes sizes)
{
    if (groupingSeparator.isEmpty())
        return true;
    while (run.startsWith(groupingSeparator))
        run.remove(0, groupingSeparator.size());
    while (run.endsWith(groupingSeparator))
        run.chop(groupingSeparator.size());
    const qsizetype point = decimalSeparator.isEmpty() ? -1 : run.indexOf(decimalSeparator);
    if (point >= 0 && QStringView(run).sliced(point).contains(groupingSeparator))
        return false;
    const QStringList groups = (point >= 0 ? run.left(point) : run).split(groupingSeparator);
    if (groups.size() == 1)
        return true;
    // A grouped number begins with a digit other than zero: "0.250" is no thousands.
    if (sizes.primary <= 0 || groups.front().isEmpty() || QChar::digitValue(groups.front().toUcs4().front()) == 0)
        return false;
    for (qsizetype i = groups.size() - 1; i >= 0; --i) {
        const qsizetype digits = groups[i].toUcs4().size();
        const int size = i == groups.size() - 1 ? sizes.primary : sizes.secondary;
        if (i == 0 ? digits < 1 || digits > size : digits != size)
            return false;
    }
    return true;
}

// The grouping of the locale's accounting style; each thread keeps the last locale's.
NumberFormatter::GroupingSizes amountGroupingSizes(const QString& locale)
{
    thread_local QString keptLocale;
    thread_local NumberFormatter::GroupingSizes kept;
    if (keptLocale.isEmpty() || keptLocale != locale) {
        NumberFormatter amounts;
        amounts.setLocale(locale);
        amounts.setNumberStyle(NumberFormatter::Style::currencyAccounting);
        kept = amounts.groupingSizes();
        keptLocale = locale;
    }
    return kept;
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
    return readDecimal(written).value;
}

DecimalNumberFormatter::Reading DecimalNumberFormatter::readDecimal(const QString& written) const
{
    // Only text without any character is empty; spaces go on to the search and find nothing.
    if (written.isEmpty())
        return {m_treatsEmptyStringAsZero ? std::optional<Decimal>(Decimal(0)) : std::nullopt};

    const QString text = withoutDirectionMarks(written);
    const QString decimalSeparator = withoutDirectionMarks(this->decimalSeparator());
    const QString groupingSeparator = withoutDirectionMarks(this->groupingSeparator());
    const QRegularExpression& pattern = numberPattern(decimalSeparator, groupingSeparator);
    if (!pattern.isValid())
        return {};
    // The first run that holds a digit: a run of separators alone is part of the text around the number (the
    // full stop of "सि.ए $1,000.00" in brx, the no-break space between "CAD" and "−1 000,00" in nb).
    QString run;
    qsizetype runEnd = 0;
    for (QRegularExpressionMatchIterator runs = pattern.globalMatch(text); runs.hasNext() && run.isEmpty();) {
        const QRegularExpressionMatch match = runs.next();
        if (containsDigit(match.capturedView(1))) {
            run = match.captured(1);
            runEnd = match.capturedEnd(1);
        }
    }
    if (run.isEmpty())
        return {};
    QString candidate = run;
    if (!groupingSeparator.isEmpty())
        candidate.remove(groupingSeparator);

    // Digits, at most one decimal separator and more digits; the first character that does not fit
    // (a second separator) ends the number. Each digit is taken by its value, whatever its script; a digit
    // beyond the 16-bit range is a pair of surrogates.
    std::string integerDigits;
    std::string fractionDigits;
    bool seenSeparator = false;
    qsizetype readEnd = 0;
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
        readEnd = i;
    }
    if (integerDigits.empty() && fractionDigits.empty())
        return {};

    std::string plain = integerDigits.empty() ? std::string("0") : integerDigits;
    if (!fractionDigits.empty())
        plain += '.' + fractionDigits;
    std::optional<Decimal> value = Decimal::parse(plain);
    if (!value)
        return {};

    const QString minusSign = withoutDirectionMarks(this->minusSign());
    if (std::any_of(text.begin(), text.end(), [&](QChar c) { return isNegativeSign(c, minusSign); }))
        value = Decimal(0) - *value;

    const bool digitsLeft =
        containsDigit(QStringView(candidate).sliced(readEnd)) || containsDigit(QStringView(text).sliced(runEnd));
    // The grouping of the style in force, or of the locale's amounts: en_IN groups its plain numbers 12,34,567 and
    // its amounts $1,234,567.89, en_US_POSIX groups only its amounts.
    const bool grouped = groupedAsWritten(run, decimalSeparator, groupingSeparator, groupingSizes()) ||
                         groupedAsWritten(run, decimalSeparator, groupingSeparator, amountGroupingSizes(locale()));
    return {value, digitsLeft || !grouped};
}

std::optional<Decimal> DecimalNumberFormatter::numberFromString(const QString& text) const
{
    return parseDecimal(text);
}

} // namespace quorvel
