#pragma once

#include "Decimal.h"
#include "NumberFormatter.h"

#include <optional>

#include <QString>
#include <QStringList>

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

    // A share count as the user's locale writes numbers, with every digit ("1,234.5" in en_US, "1.234,5" in de_DE),
    // so that the text, typed into a share field, reads back as the same count.
    static QString shareCountText(const Decimal& count);

    // When set, empty text reads as zero instead of as no number (the importer's choice).
    bool treatsEmptyStringAsZero() const { return m_treatsEmptyStringAsZero; }
    void setTreatsEmptyStringAsZero(bool treats) { m_treatsEmptyStringAsZero = treats; }

    // The currency of the figures the field takes, whose symbols and codes may stand beside a number it reads: the
    // one set here, else in the currency styles their currency (the locale's own when none is set); empty when the
    // field takes numbers without a currency (share counts, rates, percentages). An importer's plain-number reader
    // sets the currency of each cell's amount.
    QString fieldCurrencyCode() const;
    void setFieldCurrencyCode(std::optional<QString> code) { m_fieldCurrencyCode = std::move(code); }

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
        // The text is one number as the locale writes it, and the value is that number: its digits all read, each
        // grouping separator where the grouping puts one, and around it nothing but signs, spaces and symbols, narrow
        // signs or codes of the field's currency, here or in the root locale ("$" of Canadian dollars in en_US), or
        // the style's own prefix and suffix ("%" in the percent style); parentheses only as one pair around the
        // number. Empty text is whole when it reads as zero.
        bool whole = false;
        // When the text is not whole, the character that could not be placed: the first one after the number
        // while digits follow ("." of "1.2" in fr_FR), a grouping separator where the grouping puts none ("." of
        // ".5" or "0.2" in de_DE), any other character around the number ("a" of "12abc", "%" of "12 %"), a
        // parenthesis that is not one of a pair around the number ("(" of "12 (USD)"), a sign astray (below:
        // misplacedSign), the separator that could be
        // the decimal mark or group digits ("," of "€1,234" in en_BE, whose amounts and plain numbers swap them),
        // or the whole currency sign, symbol or code that is not one of the field's currency ("EUR" of "12 EUR" and
        // "¢" of "12¢" read for US dollars, "$" of "$12" read for euros). Empty when there is no such character (a
        // text without a digit, or one whose number is not held).
        QString stoppedAt;
        // stoppedAt could be read either way.
        bool ambiguous = false;
        // stoppedAt is a currency sign, symbol or code that is not one of the field's currency (or, where the field
        // takes none, any).
        bool otherCurrencySign = false;
        // The ISO code of the currency stoppedAt names when it is that one currency's alone ("€", "EUR"); empty for
        // a sign of several ("$", "£") or of none ("¢").
        QString otherCurrency;
        // Whether stoppedAt is a sign that cannot stand where it is: a second sign of the number ("-" of "--5",
        // "+-5" and "(-5)"; a number takes one minus or plus sign before it, or one pair of parentheses around it),
        // or a sign after the number where neither the locale nor the style writes one there ("-" of "5-" in en_US,
        // unlike "€ 5-" in fy).
        enum class MisplacedSign { none, second, afterNumber };
        MisplacedSign misplacedSign = MisplacedSign::none;
        // Whether a Decimal holds the number the digits say. One it does not hold has no value: neither a number
        // other than zero that is nearer zero than its smallest (a 1 at the 129th decimal place), read as zero,
        // nor one beyond its largest.
        enum class Range { held, belowSmallest, aboveLargest };
        Range range = Range::held;
    };
    // The reading of the text: parseDecimal's value, told whole or not. The one way typed or imported text becomes
    // a number: a reader that records what it reads takes the value only when the reading is whole.
    //
    // Spaces of every width group digits where the locale groups with a space ("1 234,5" with U+0020, U+00A0 or
    // U+202F in fr_FR), and the ASCII apostrophe where it groups with U+2019 ("1'234.5" in de_CH); they stand in
    // currency signs too ("1 234,50 $ US" typed with plain spaces in fr_CA, which writes "$\u00a0US"). A plain-number
    // style also reads the locale's amounts, which carry a currency symbol or code, with the separators of its
    // currency styles ("€1,234,567.89" in en_BE, whose plain numbers read 1.234.567,89).
    Reading readDecimal(const QString& text) const;
    // Why the text does not read whole, as a user reads it: the character and the locale's way of writing numbers
    // ("“.” cannot stand where it is in a number written as your region’s settings write numbers, such as
    // “1.234,5”"; the example is never one that looks like the text), that it holds no digit and so is not a number
    // ("abc", "NaN", "∞", "$"), the currency it names besides the field's, that a sign is not one of the field's
    // currency where it may stand for several ("“$” is not a sign of euros (EUR), the figure’s currency"), a second
    // sign or one after the number, a parenthesis that does not enclose the number, or that its number cannot be
    // held.
    QString whyNotWhole(const QString& text) const;

    // parseDecimal of the text, whole or not (a reader that records a number asks readDecimal). A control that
    // wants the strict reading of the style in force calls NumberFormatter::numberFromString instead.
    std::optional<Decimal> numberFromString(const QString& text) const override;

    // The ISO codes of the currencies the text names standing alone, as a person reads a currency column: a code in
    // capitals, in small letters or capitalised ("CAD", "cad", "Cad"), or a symbol or sign of a currency as the
    // formatter's locale or the root locale writes it, in its own case ("US$", "€", "$ US" in fr_CA; "p" is not the
    // pula's "P"), whatever its compatibility form and the spaces or invisible format characters in and around it, in
    // code order. Several for a sign many currencies share ("$", "kr", "C$", "Rs"); none for text that names no
    // currency, or a code in another mix of cases ("GBp", the quote service's pence). Past currencies' codes are
    // among them.
    QStringList currenciesNamedBy(const QString& text) const;
    // The code a text writes in a mix of cases that is not read ("CAD" of "cAD"); empty for any other text.
    static QString codeInOtherCase(const QString& text);
    // A currency's hundredth part, as the quote service names it beside a price ("GBp" and "GBX" pence, "ZAc" and
    // "ZAC" cents, "ILa" and "ILA" agorot): the ISO code of the currency and the unit's name.
    struct MinorUnit {
        QString currency;
        QString unit;
    };
    static std::optional<MinorUnit> minorUnitNamedBy(const QString& text);
    // Whether the code is an ISO 4217 code, in use or past ("HRK", "DEM"), rather than one of the locale data's own
    // ("CNH").
    static bool isIsoCurrencyCode(const QString& code);
    // The currency of the formatter's locale's region ("INR" in en_IN); empty for a locale without one.
    QString localeCurrencyCode() const;
    // The currency as a user reads it, by its plural name in the formatter's locale and its code: "euros (EUR)".
    QString currencyTitle(const QString& code) const;

private:
    // The reading, and for one that two of the locale's styles read whole as different numbers, the currency of
    // the amounts' style that reads it so.
    struct Analysis {
        Reading reading;
        QString ambiguousCurrency;
    };
    Analysis analyse(const QString& text) const;

    bool m_treatsEmptyStringAsZero = false;
    std::optional<QString> m_fieldCurrencyCode;
};

} // namespace quorvel
