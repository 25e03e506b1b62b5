#pragma once

#include "Decimal.h"

#include <cstdint>
#include <memory>
#include <optional>

#include <QString>

namespace quorvel {

// Locale-aware number texts on ICU: decimal, currency, accounting and percent styles, formatted from a
// Decimal's exact digits (never through a double). Settings left unset take the locale's and the
// style's own values; settings made stay in force when the style changes afterwards. One thread at a
// time; the ICU formatter behind it is made when first needed and again after each change (setting a value
// it already has is none, so that a caller may set the currency and digits before each number it writes).
class NumberFormatter {
public:
    enum class Style {
        decimal,            // the locale's plain pattern with grouping: 1,234.5
        currency,           // a negative amount with a minus sign: -$1,234.50
        currencyAccounting, // the locale's accounting form, parentheses in en_US: ($1,234.50)
        percent,            // the value times 100: 0.125 is 12.5% (fraction digits permitting)
    };

    NumberFormatter();
    NumberFormatter(const NumberFormatter& other);
    NumberFormatter& operator=(const NumberFormatter& other);
    virtual ~NumberFormatter();

    Style numberStyle() const { return m_style; }
    void setNumberStyle(Style style);

    // ISO 4217 code for the currency styles; empty for the locale's own currency.
    QString currencyCode() const { return m_currencyCode; }
    void setCurrencyCode(const QString& code);

    // Unset, they are the style's (and the currency's) own; the maximum has no practical upper limit
    // (a Decimal never has more fraction digits than the formatter shows).
    std::optional<int64_t> minimumFractionDigits() const { return m_minimumFractionDigits; }
    void setMinimumFractionDigits(int64_t digits);
    std::optional<int64_t> maximumFractionDigits() const { return m_maximumFractionDigits; }
    void setMaximumFractionDigits(int64_t digits);

    bool isLenient() const { return m_lenient; }
    void setLenient(bool lenient);

    // An ICU locale identifier ("en_US", "de_DE"); empty means the process's default locale.
    QString locale() const;
    void setLocale(const QString& localeId);

    // The separators the style in force writes unless set here: the locale's, its monetary ones in the currency
    // styles (which differ in a few locales: "CA$1,234.50" in en_AT, whose plain numbers read 1.234,5). A
    // separator set here is used in every style.
    QString decimalSeparator() const;
    void setDecimalSeparator(const QString& separator);
    QString groupingSeparator() const;
    void setGroupingSeparator(const QString& separator);

    // The locale's minus sign, with the direction marks it is written with ("\u200e\u2212" in fa_IR).
    QString minusSign() const;

    // The text before a non-negative number ("$" in the en_US currency style) unless set here.
    QString positivePrefix() const;
    void setPositivePrefix(const QString& prefix);

    // Where the style in force puts grouping separators, counting digits leftwards from the decimal separator:
    // the first group's size and that of every group beyond it (3 and 3 in en_US, 3 and 2 in hi_IN, whose
    // numbers read 12,34,567); 0 and 0 for a style that does not group.
    struct GroupingSizes {
        int primary = 0;
        int secondary = 0;
    };
    GroupingSizes groupingSizes() const;

    // Whether digits are grouped; unset, the style's own choice (grouped in every style of en_US).
    std::optional<bool> usesGroupingSeparator() const { return m_usesGroupingSeparator; }
    void setUsesGroupingSeparator(bool uses);

    // The texts around a negative number ("-" and "" in the decimal style) unless set here.
    QString negativePrefix() const;
    void setNegativePrefix(const QString& prefix);
    void setNegativeSuffix(const QString& suffix);
    // The text after a negative number: ")" in the en_US accounting style.
    QString negativeSuffix() const;
    // The text after a non-negative number ("" in every en_US style) unless set here.
    QString positiveSuffix() const;
    void setPositiveSuffix(const QString& suffix);

    // Numbers are multiplied by it (exactly) before they are written and divided by it when read; 1
    // unless set. A multiplier of 1/1000 writes 1,500,000 as 1,500.
    Decimal multiplier() const { return m_multiplier; }
    void setMultiplier(const Decimal& multiplier);
    // The text of zero, taking the place of the style's; unset, zero is written like any number.
    std::optional<QString> zeroSymbol() const { return m_zeroSymbol; }
    void setZeroSymbol(std::optional<QString> symbol);
    // Digits written before the decimal separator at least; unset, the style's own (1 in en_US).
    std::optional<int64_t> minimumIntegerDigits() const { return m_minimumIntegerDigits; }
    void setMinimumIntegerDigits(int64_t digits);
    // Whether a negative number that the digits shown round to zero is written as zero is: "+0.0%" rather than
    // "-0.0%" for -0.0004 in percent with one fraction digit. Off unless set (the sign is kept, as ICU writes it).
    bool writesRoundedNegativeAsZero() const { return m_writesRoundedNegativeAsZero; }
    void setWritesRoundedNegativeAsZero(bool writes) { m_writesRoundedNegativeAsZero = writes; }

    // The symbol the currency styles write; unset, the currency's own ("$" for USD in en_US). An empty
    // symbol writes the amount alone.
    std::optional<QString> currencySymbol() const { return m_currencySymbol; }
    void setCurrencySymbol(std::optional<QString> symbol);

    // The number's text; nothing when the formatter cannot make one. NaN gives the locale's NaN symbol.
    std::optional<QString> stringFromNumber(const Decimal& number) const;

    // The number the whole text designates in the current settings (leniently when set); nothing when
    // the text is not a number.
    virtual std::optional<Decimal> numberFromString(const QString& text) const;

private:
    struct Icu; // the ICU formatter made from the settings

    const Icu* icu() const; // null when ICU cannot make one
    void invalidate();

    Style m_style = Style::decimal;
    QString m_currencyCode;
    std::optional<int64_t> m_minimumFractionDigits;
    std::optional<int64_t> m_maximumFractionDigits;
    bool m_lenient = false;
    QString m_localeId;
    std::optional<QString> m_decimalSeparator;
    std::optional<QString> m_groupingSeparator;
    std::optional<QString> m_positivePrefix;
    std::optional<bool> m_usesGroupingSeparator;
    std::optional<QString> m_negativePrefix;
    std::optional<QString> m_negativeSuffix;
    std::optional<QString> m_currencySymbol;
    std::optional<QString> m_positiveSuffix;
    Decimal m_multiplier = Decimal(1);
    std::optional<QString> m_zeroSymbol;
    std::optional<int64_t> m_minimumIntegerDigits;
    bool m_writesRoundedNegativeAsZero = false;
    mutable std::unique_ptr<Icu> m_icu;
};

} // namespace quorvel
