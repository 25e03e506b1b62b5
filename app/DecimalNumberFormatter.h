#pragma once

#include "Decimal.h"
#include "NumberFormatter.h"

#include <optional>

#include <QString>

namespace quorvel {

// The number formatter behind every amount, price, share count and rate shown or read as text. Made
// in the decimal style with every fraction digit of a value shown (minimum 0, no maximum); callers set
// the style, currency and digits they need afterwards. Formatting is the base formatter's; reading
// text is forgiving (parseDecimal).
class DecimalNumberFormatter : public NumberFormatter {
public:
    DecimalNumberFormatter();

    // The amounts of a currency in its accounting style ("($1,234.50)" for a negative amount), with at least
    // and at most the given fraction digits, reading text leniently.
    static DecimalNumberFormatter currencyAccounting(const QString& currencyCode, int64_t minimumFractionDigits,
                                                     int64_t maximumFractionDigits);

    // When set, empty text reads as zero instead of as no number (the importer's choice).
    bool treatsEmptyStringAsZero() const { return m_treatsEmptyStringAsZero; }
    void setTreatsEmptyStringAsZero(bool treats) { m_treatsEmptyStringAsZero = treats; }

    // Finds the first run of digits and separators in the text that holds a digit and reads it with the formatter's
    // decimal separator as the point, grouping separators dropped; an opening or closing parenthesis,
    // U+2212, a hyphen-minus or the locale's minus sign anywhere in the text makes it negative. "$1,234.56" is
    // 1234.56, "(1,234.56)" is −1234.56, "1.2.3" is 1.2; text without a digit is no number. Digits of any
    // script read by their value ("١٬٢٣٤٫٥" is 1234.5 in ar_SA), exactly; the separators are those of the style
    // in force (NumberFormatter::decimalSeparator); direction marks anywhere are passed over.
    virtual std::optional<Decimal> parseDecimal(const QString& text) const;

    // What parseDecimal reads of a text, and whether that is all the text says of a number.
    struct Reading {
        std::optional<Decimal> value;
        // The text holds digits after the number read ("1.2" in fr_FR reads 1, "1.2.3" reads 1.2), or a grouping
        // separator where neither the style's grouping nor that of the locale's amounts puts one ("0.2" in de_DE
        // reads 2, "1,23" in en_US reads 123, "1.234,5" in en_US reads 1.2345): another number than the text's
        // writer meant may have been read.
        bool partial = false;
    };
    // parseDecimal's value of the text, told apart from a partial one. A reader that records what it reads
    // refuses a partial reading rather than keep another figure than the one written.
    Reading readDecimal(const QString& text) const;

    // parseDecimal of the text. A control that wants the strict reading of the style in force calls
    // NumberFormatter::numberFromString instead.
    std::optional<Decimal> numberFromString(const QString& text) const override;

private:
    bool m_treatsEmptyStringAsZero = false;
};

} // namespace quorvel
