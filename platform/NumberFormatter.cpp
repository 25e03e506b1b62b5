/*
 * Wraps an ICU UNumberFormat behind a set of optional settings. Each setter stores its value and
 * drops the cached ICU formatter, and icu() rebuilds it on next use: it opens the style's pattern
 * for the locale, then applies every set value in a fixed order. Getters return a set value
 * directly, otherwise read it from that formatter, and fall back to fixed texts when ICU cannot
 * open one. stringFromNumber and numberFromString apply the multiplier, zero symbol and
 * negative-zero rule themselves around ICU's decimal-string calls, so values cross into ICU as
 * digit strings. icuText handles ICU's buffer sizing for every text read back.
 */
#include "NumberFormatter.h"

#include <unicode/locid.h>
#include <unicode/unum.h>

#include <algorithm>
#include <string>
#include <vector>

namespace quorvel {

namespace {

// ICU refuses more than 999 fraction digits; a Decimal never has that many.
constexpr int64_t kMaxIcuFractionDigits = 999;

const UChar* utf16(const QString& text)
{
    return reinterpret_cast<const UChar*>(text.utf16());
}

int32_t length(const QString& text)
{
    return static_cast<int32_t>(text.size());
}

// Negative counts become 0 and anything above 999 becomes 999, so -3 gives 0 and 5000 gives 999;
// the int64 settings then fit ICU's int32 attributes.
int32_t clampedDigits(int64_t digits)
{
    return static_cast<int32_t>(std::clamp<int64_t>(digits, 0, kMaxIcuFractionDigits));
}

// Runs an ICU call that writes UTF-16 into a buffer, growing the buffer once when it is too small.
template <typename Call> std::optional<QString> icuText(Call call)
{
    // 64 UTF-16 units cover most symbols and short numbers, so most calls need only one ICU call.
    std::vector<UChar> buffer(64);
    UErrorCode status = U_ZERO_ERROR;
    // ICU returns the length it needs even when the buffer is too small, and reports
    // U_BUFFER_OVERFLOW_ERROR in that case.
    int32_t needed = call(buffer.data(), static_cast<int32_t>(buffer.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // One more unit than needed leaves room for ICU's terminating zero: a 100-unit result gets
        // a 101-unit buffer on the second call.
        buffer.resize(static_cast<size_t>(needed) + 1);
        status = U_ZERO_ERROR;
        needed = call(buffer.data(), static_cast<int32_t>(buffer.size()), &status);
    }
    // Any other failure, or one on the second call, gives nothing; callers that want text turn
    // that into an empty string.
    if (U_FAILURE(status))
        return std::nullopt;
    // Only the reported length is copied, not the whole buffer, so the terminator and unused space
    // stay out of the result.
    return QString(reinterpret_cast<const QChar*>(buffer.data()), needed);
}

bool isCurrencyStyle(NumberFormatter::Style style)
{
    return style == NumberFormatter::Style::currency || style == NumberFormatter::Style::currencyAccounting;
}

} // namespace

// Owns one UNumberFormat handle and closes it when destroyed; copying is deleted so the handle is
// closed exactly once.
struct NumberFormatter::Icu {
    UNumberFormat* format = nullptr;

    Icu() = default;
    Icu(const Icu&) = delete;
    Icu& operator=(const Icu&) = delete;
    ~Icu()
    {
        if (format)
            unum_close(format);
    }

    // A failed read gives an empty string rather than nothing, so the affix getters can return it
    // as it is.
    QString textAttribute(UNumberFormatTextAttribute which) const
    {
        return icuText([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
                   return unum_getTextAttribute(format, which, buffer, capacity, status);
               })
            .value_or(QString());
    }

    QString symbol(UNumberFormatSymbol which) const
    {
        return icuText([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
                   return unum_getSymbol(format, which, buffer, capacity, status);
               })
            .value_or(QString());
    }
};

NumberFormatter::NumberFormatter() = default;

// Copies only the settings; m_icu starts empty, so the copy opens its own ICU formatter on first
// use instead of sharing the handle.
NumberFormatter::NumberFormatter(const NumberFormatter& other)
    : m_style(other.m_style), m_currencyCode(other.m_currencyCode),
      m_minimumFractionDigits(other.m_minimumFractionDigits), m_maximumFractionDigits(other.m_maximumFractionDigits),
      m_lenient(other.m_lenient), m_localeId(other.m_localeId), m_decimalSeparator(other.m_decimalSeparator),
      m_groupingSeparator(other.m_groupingSeparator), m_positivePrefix(other.m_positivePrefix),
      m_usesGroupingSeparator(other.m_usesGroupingSeparator), m_negativePrefix(other.m_negativePrefix),
      m_negativeSuffix(other.m_negativeSuffix), m_currencySymbol(other.m_currencySymbol),
      m_positiveSuffix(other.m_positiveSuffix), m_multiplier(other.m_multiplier), m_zeroSymbol(other.m_zeroSymbol),
      m_minimumIntegerDigits(other.m_minimumIntegerDigits),
      m_writesRoundedNegativeAsZero(other.m_writesRoundedNegativeAsZero)
{
}

NumberFormatter& NumberFormatter::operator=(const NumberFormatter& other)
{
    if (this != &other) {
        m_style = other.m_style;
        m_currencyCode = other.m_currencyCode;
        m_minimumFractionDigits = other.m_minimumFractionDigits;
        m_maximumFractionDigits = other.m_maximumFractionDigits;
        m_lenient = other.m_lenient;
        m_localeId = other.m_localeId;
        m_decimalSeparator = other.m_decimalSeparator;
        m_groupingSeparator = other.m_groupingSeparator;
        m_positivePrefix = other.m_positivePrefix;
        m_usesGroupingSeparator = other.m_usesGroupingSeparator;
        m_negativePrefix = other.m_negativePrefix;
        m_negativeSuffix = other.m_negativeSuffix;
        m_currencySymbol = other.m_currencySymbol;
        m_positiveSuffix = other.m_positiveSuffix;
        m_multiplier = other.m_multiplier;
        m_zeroSymbol = other.m_zeroSymbol;
        m_minimumIntegerDigits = other.m_minimumIntegerDigits;
        m_writesRoundedNegativeAsZero = other.m_writesRoundedNegativeAsZero;
        // The ICU formatter was built from the old settings, so it is dropped and rebuilt from the
        // copied ones when next needed.
        invalidate();
    }
    return *this;
}

NumberFormatter::~NumberFormatter() = default;

void NumberFormatter::invalidate()
{
    m_icu.reset();
}

void NumberFormatter::setNumberStyle(Style style)
{
    if (m_style == style)
        return;
    m_style = style;
    invalidate();
}

void NumberFormatter::setCurrencyCode(const QString& code)
{
    // Comparing first keeps the cached formatter when nothing changes; the optional-valued setters
    // compare an unset optional with a value, which is never equal, so the first call always
    // invalidates.
    if (m_currencyCode == code)
        return;
    m_currencyCode = code;
    invalidate();
}

void NumberFormatter::setMinimumFractionDigits(int64_t digits)
{
    if (m_minimumFractionDigits == digits)
        return;
    m_minimumFractionDigits = digits;
    invalidate();
}

void NumberFormatter::setMaximumFractionDigits(int64_t digits)
{
    if (m_maximumFractionDigits == digits)
        return;
    m_maximumFractionDigits = digits;
    invalidate();
}

void NumberFormatter::setLenient(bool lenient)
{
    if (m_lenient == lenient)
        return;
    m_lenient = lenient;
    invalidate();
}

QString NumberFormatter::locale() const
{
    // An empty id is passed to unum_open as null, which opens ICU's default locale, so this
    // reports that locale's name.
    return m_localeId.isEmpty() ? QString::fromLatin1(icu::Locale::getDefault().getName()) : m_localeId;
}

void NumberFormatter::setLocale(const QString& localeId)
{
    if (m_localeId == localeId)
        return;
    m_localeId = localeId;
    invalidate();
}

QString NumberFormatter::decimalSeparator() const
{
    // A set separator wins in every style, matching icu(), which writes it into both the plain and
    // the monetary symbol.
    if (m_decimalSeparator)
        return *m_decimalSeparator;
    const Icu* formatter = icu();
    // Without an ICU formatter the getters report en_US-like defaults rather than an empty string.
    if (!formatter)
        return QStringLiteral(".");
    return formatter->symbol(isCurrencyStyle(m_style) ? UNUM_MONETARY_SEPARATOR_SYMBOL : UNUM_DECIMAL_SEPARATOR_SYMBOL);
}

void NumberFormatter::setDecimalSeparator(const QString& separator)
{
    if (m_decimalSeparator == separator)
        return;
    m_decimalSeparator = separator;
    invalidate();
}

QString NumberFormatter::groupingSeparator() const
{
    if (m_groupingSeparator)
        return *m_groupingSeparator;
    const Icu* formatter = icu();
    if (!formatter)
        return QStringLiteral(",");
    return formatter->symbol(isCurrencyStyle(m_style) ? UNUM_MONETARY_GROUPING_SEPARATOR_SYMBOL
                                                      : UNUM_GROUPING_SEPARATOR_SYMBOL);
}

void NumberFormatter::setGroupingSeparator(const QString& separator)
{
    if (m_groupingSeparator == separator)
        return;
    m_groupingSeparator = separator;
    invalidate();
}

NumberFormatter::GroupingSizes NumberFormatter::groupingSizes() const
{
    const Icu* formatter = icu();
    // No formatter or grouping switched off gives {0, 0}.
    if (!formatter || !unum_getAttribute(formatter->format, UNUM_GROUPING_USED))
        return {};
    const int primary = std::max(unum_getAttribute(formatter->format, UNUM_GROUPING_SIZE), 0);
    const int secondary = unum_getAttribute(formatter->format, UNUM_SECONDARY_GROUPING_SIZE);
    // A secondary size of 0 or less means every group has the primary size: primary 3 with
    // secondary 0 gives {3, 3}, primary 3 with secondary 2 gives {3, 2}, and a primary of 0 gives
    // {0, 0} whatever the secondary.
    return {primary, primary == 0 ? 0 : secondary > 0 ? secondary : primary};
}

QString NumberFormatter::minusSign() const
{
    const Icu* formatter = icu();
    // No setter overrides the minus sign, so this always reads the locale's symbol, or "-" when
    // ICU cannot open a formatter.
    return formatter ? formatter->symbol(UNUM_MINUS_SIGN_SYMBOL) : QStringLiteral("-");
}

QString NumberFormatter::positivePrefix() const
{
    if (m_positivePrefix)
        return *m_positivePrefix;
    const Icu* formatter = icu();
    if (!formatter)
        return QString();
    // Same read as textAttribute, done inline.
    return icuText([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
               return unum_getTextAttribute(formatter->format, UNUM_POSITIVE_PREFIX, buffer, capacity, status);
           })
        .value_or(QString());
}

void NumberFormatter::setPositivePrefix(const QString& prefix)
{
    if (m_positivePrefix == prefix)
        return;
    m_positivePrefix = prefix;
    invalidate();
}

void NumberFormatter::setUsesGroupingSeparator(bool uses)
{
    if (m_usesGroupingSeparator == uses)
        return;
    m_usesGroupingSeparator = uses;
    invalidate();
}

void NumberFormatter::setNegativePrefix(const QString& prefix)
{
    if (m_negativePrefix == prefix)
        return;
    m_negativePrefix = prefix;
    invalidate();
}

void NumberFormatter::setNegativeSuffix(const QString& suffix)
{
    if (m_negativeSuffix == suffix)
        return;
    m_negativeSuffix = suffix;
    invalidate();
}

QString NumberFormatter::negativePrefix() const
{
    if (m_negativePrefix)
        return *m_negativePrefix;
    const Icu* formatter = icu();
    return formatter ? formatter->textAttribute(UNUM_NEGATIVE_PREFIX) : QString();
}

QString NumberFormatter::negativeSuffix() const
{
    if (m_negativeSuffix)
        return *m_negativeSuffix;
    const Icu* formatter = icu();
    return formatter ? formatter->textAttribute(UNUM_NEGATIVE_SUFFIX) : QString();
}

QString NumberFormatter::positiveSuffix() const
{
    if (m_positiveSuffix)
        return *m_positiveSuffix;
    const Icu* formatter = icu();
    return formatter ? formatter->textAttribute(UNUM_POSITIVE_SUFFIX) : QString();
}

void NumberFormatter::setPositiveSuffix(const QString& suffix)
{
    if (m_positiveSuffix == suffix)
        return;
    m_positiveSuffix = suffix;
    invalidate();
}

void NumberFormatter::setMultiplier(const Decimal& multiplier)
{
    // No invalidate here or in setZeroSymbol: the multiplier and zero symbol are applied in
    // stringFromNumber and numberFromString, never written into the ICU formatter.
    m_multiplier = multiplier;
}

void NumberFormatter::setZeroSymbol(std::optional<QString> symbol)
{
    m_zeroSymbol = std::move(symbol);
}

void NumberFormatter::setMinimumIntegerDigits(int64_t digits)
{
    if (m_minimumIntegerDigits == digits)
        return;
    m_minimumIntegerDigits = digits;
    invalidate();
}

void NumberFormatter::setCurrencySymbol(std::optional<QString> symbol)
{
    if (m_currencySymbol == symbol)
        return;
    m_currencySymbol = symbol;
    invalidate();
}

const NumberFormatter::Icu* NumberFormatter::icu() const
{
    // Built lazily from const getters, which is why m_icu is mutable; the cache holds until a
    // setter or assignment calls invalidate().
    if (m_icu)
        return m_icu.get();

    UNumberFormatStyle style = UNUM_DECIMAL;
    switch (m_style) {
    case Style::decimal:
        style = UNUM_DECIMAL;
        break;
    case Style::currency:
        style = UNUM_CURRENCY;
        break;
    case Style::currencyAccounting:
        style = UNUM_CURRENCY_ACCOUNTING;
        break;
    case Style::percent:
        style = UNUM_PERCENT;
        break;
    }

    auto made = std::make_unique<Icu>();
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray localeId = m_localeId.toLatin1();
    // On failure nothing is cached, so every later call tries to open the formatter again until a
    // setting changes.
    made->format = unum_open(style, nullptr, 0, localeId.isEmpty() ? nullptr : localeId.constData(), nullptr, &status);
    if (U_FAILURE(status) || !made->format)
        return nullptr;

    // The same status is passed to each later call; ICU functions return at once when the status
    // they get already reports a failure, so one failed setting skips the rest and the check at
    // the end throws the whole formatter away.
    if (!m_currencyCode.isEmpty())
        unum_setTextAttribute(made->format, UNUM_CURRENCY_CODE, utf16(m_currencyCode), length(m_currencyCode), &status);
    // The minimum first, so that a maximum below it wins, as the last word on the fraction.
    if (m_minimumFractionDigits)
        unum_setAttribute(made->format, UNUM_MIN_FRACTION_DIGITS, clampedDigits(*m_minimumFractionDigits));
    if (m_maximumFractionDigits)
        unum_setAttribute(made->format, UNUM_MAX_FRACTION_DIGITS, clampedDigits(*m_maximumFractionDigits));
    unum_setAttribute(made->format, UNUM_LENIENT_PARSE, m_lenient ? 1 : 0);
    if (m_decimalSeparator) {
        // Writing the set separator into both the plain and the monetary symbol keeps it in force
        // when the style changes between decimal and currency.
        for (auto which : {UNUM_DECIMAL_SEPARATOR_SYMBOL, UNUM_MONETARY_SEPARATOR_SYMBOL})
            unum_setSymbol(made->format, which, utf16(*m_decimalSeparator), length(*m_decimalSeparator), &status);
    }
    if (m_groupingSeparator) {
        for (auto which : {UNUM_GROUPING_SEPARATOR_SYMBOL, UNUM_MONETARY_GROUPING_SEPARATOR_SYMBOL})
            unum_setSymbol(made->format, which, utf16(*m_groupingSeparator), length(*m_groupingSeparator), &status);
    }
    if (m_currencySymbol) {
        unum_setSymbol(made->format, UNUM_CURRENCY_SYMBOL, utf16(*m_currencySymbol), length(*m_currencySymbol),
                       &status);
    } else if (m_currencyCode == QLatin1String("XXX")) {
        // The code of "no currency" (an equity whose currency is not known yet) has no symbol to show; ICU's
        // generic sign ¤ would read as a currency of its own.
        const QString none;
        unum_setSymbol(made->format, UNUM_CURRENCY_SYMBOL, utf16(none), 0, &status);
    }
    // Only a set choice is written; unset, the style's own pattern decides grouping.
    if (m_usesGroupingSeparator)
        unum_setAttribute(made->format, UNUM_GROUPING_USED, *m_usesGroupingSeparator ? 1 : 0);
    // Affixes last: they are written as given, after the symbols they might otherwise take.
    if (m_positivePrefix) {
        unum_setTextAttribute(made->format, UNUM_POSITIVE_PREFIX, utf16(*m_positivePrefix), length(*m_positivePrefix),
                              &status);
    }
    if (m_negativePrefix) {
        unum_setTextAttribute(made->format, UNUM_NEGATIVE_PREFIX, utf16(*m_negativePrefix), length(*m_negativePrefix),
                              &status);
    }
    if (m_negativeSuffix) {
        unum_setTextAttribute(made->format, UNUM_NEGATIVE_SUFFIX, utf16(*m_negativeSuffix), length(*m_negativeSuffix),
                              &status);
    }
    if (m_positiveSuffix) {
        unum_setTextAttribute(made->format, UNUM_POSITIVE_SUFFIX, utf16(*m_positiveSuffix), length(*m_positiveSuffix),
                              &status);
    }
    if (m_minimumIntegerDigits)
        unum_setAttribute(made->format, UNUM_MIN_INTEGER_DIGITS, clampedDigits(*m_minimumIntegerDigits));
    // unum_setAttribute takes no status, so only failures of the text and symbol calls reach this
    // check.
    if (U_FAILURE(status))
        return nullptr;
    m_icu = std::move(made);
    return m_icu.get();
}

std::optional<QString> NumberFormatter::stringFromNumber(const Decimal& number) const
{
    const Icu* formatter = icu();
    if (!formatter)
        return std::nullopt;
    // NaN is handled before the multiplier, so it always writes the locale's NaN symbol and never
    // reaches the zero-symbol or rounding checks.
    if (number.isNaN())
        return formatter->symbol(UNUM_NAN_SYMBOL);
    // A multiplier of 1 skips the multiplication; otherwise 1,500,000 times 1/1000 gives 1,500.
    Decimal scaled = m_multiplier == Decimal(1) ? number : number * m_multiplier;
    if (scaled.isNaN())
        return std::nullopt;
    // Example in percent with one fraction digit: -0.0004 times ICU's 100 is -0.04, which rounds
    // half to even at one digit to zero, so the value is replaced by 0 and written without a sign.
    if (m_writesRoundedNegativeAsZero && scaled.isNegative()) {
        // What ICU shows: the value times its own multiplier (100 in percent), rounded half to even.
        const int32_t digits = unum_getAttribute(formatter->format, UNUM_MAX_FRACTION_DIGITS);
        const Decimal shown = scaled * Decimal(unum_getAttribute(formatter->format, UNUM_MULTIPLIER));
        // The digits read back from ICU are clamped to 0..200 before rounding.
        if (shown.rounded(std::clamp(digits, 0, 200), Decimal::RoundingMode::halfEven).isZero())
            scaled = Decimal(0);
    }
    // The zero symbol also covers a nonzero number that the multiplier or the rounding rule above
    // turned into zero.
    if (m_zeroSymbol && (number == Decimal(0) || scaled.isZero()))
        return *m_zeroSymbol;
    // The Decimal's digit string goes to unum_formatDecimal, so ICU formats the exact value rather
    // than a double.
    const std::string digits = scaled.toStdString();
    return icuText([&](UChar* buffer, int32_t capacity, UErrorCode* status) {
        return unum_formatDecimal(formatter->format, digits.c_str(), static_cast<int32_t>(digits.size()), buffer,
                                  capacity, nullptr, status);
    });
}

std::optional<Decimal> NumberFormatter::numberFromString(const QString& text) const
{
    const Icu* formatter = icu();
    // Empty text gives nothing before ICU is asked.
    if (!formatter || text.isEmpty())
        return std::nullopt;
    int32_t position = 0;
    // unum_parseDecimal writes the parsed value as a decimal digit string into this char buffer,
    // which then goes to Decimal::parse.
    std::vector<char> buffer(128);
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = unum_parseDecimal(formatter->format, utf16(text), length(text), &position, buffer.data(),
                                       static_cast<int32_t>(buffer.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        buffer.resize(static_cast<size_t>(needed) + 1);
        status = U_ZERO_ERROR;
        // The position is in and out: the first call moved it, so it is reset to start the second
        // parse from the beginning.
        position = 0;
        needed = unum_parseDecimal(formatter->format, utf16(text), length(text), &position, buffer.data(),
                                   static_cast<int32_t>(buffer.size()), &status);
    }
    // The whole text must be the number.
    if (U_FAILURE(status) || position != length(text))
        return std::nullopt;
    // Only the reported length of the buffer is parsed.
    const std::optional<Decimal> parsed = Decimal::parse(std::string_view(buffer.data(), static_cast<size_t>(needed)));
    if (!parsed || m_multiplier == Decimal(1))
        return parsed;
    // Dividing undoes the multiplier applied when writing: with 1/1000, "1,500" reads as 1500 and
    // returns 1,500,000. A NaN quotient gives nothing.
    const Decimal unscaled = *parsed / m_multiplier;
    if (unscaled.isNaN())
        return std::nullopt;
    return unscaled;
}

} // namespace quorvel
