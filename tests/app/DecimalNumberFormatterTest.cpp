#include "DecimalNumberFormatter.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

std::string read(const DecimalNumberFormatter& formatter, const QString& text)
{
    const std::optional<Decimal> value = formatter.numberFromString(text);
    return value ? value->toStdString() : "none";
}

} // namespace

TEST(DecimalNumberFormatter, ReadsTheFirstNumberInTheText)
{
    const DecimalNumberFormatter formatter; // en_US: "." and ","
    struct Case {
        QString text;
        const char* expected;
    };
    for (const auto& c : std::vector<Case>{
             {QStringLiteral("$1,234.56"), "1234.56"},
             {QStringLiteral("(1,234.56)"), "-1234.56"},
             {QStringLiteral("USD 12.5 per share"), "12.5"},
             {QStringLiteral("12-"), "-12"},
             {QStringLiteral("1.2.3"), "1.2"},
             {QStringLiteral("1,2,3"), "123"},
             {QStringLiteral("abc"), "none"},
             {QStringLiteral("-"), "none"},
             {QStringLiteral("."), "none"},
             {QStringLiteral(" "), "none"},
             {QStringLiteral(".5"), "0.5"},
             {QStringLiteral("5."), "5"},
             {QStringLiteral("5 (estimate)"), "-5"},
             {QStringLiteral("2024-01-05"), "-2024"},
             {QString::fromUtf8("\u22125.25"), "-5.25"},
             {QString::fromUtf8("\U0001F4B6 12"), "12"},
             {QString::fromUtf8("e\u0301 7.5"), "7.5"},
             {QStringLiteral("0.1000000000000000000000000000000000000001"), "0.10000000000000000000000000000000000000"},
         })
        EXPECT_EQ(read(formatter, c.text), c.expected) << c.text.toStdString();
}

TEST(DecimalNumberFormatter, EmptyTextReadsAsZeroOnlyWhenAsked)
{
    DecimalNumberFormatter formatter;
    EXPECT_EQ(read(formatter, QString()), "none");
    formatter.setTreatsEmptyStringAsZero(true);
    EXPECT_EQ(read(formatter, QString()), "0");
    EXPECT_EQ(read(formatter, QStringLiteral(" ")), "none");
}

TEST(DecimalNumberFormatter, UsesTheLocalesSeparators)
{
    DecimalNumberFormatter formatter;
    formatter.setLocale(QStringLiteral("ru_RU"));
    ASSERT_EQ(formatter.decimalSeparator(), ",");
    ASSERT_EQ(formatter.groupingSeparator(), "\u00a0");
    EXPECT_EQ(read(formatter, QStringLiteral("1\u00a0234,5")), "1234.5");
    EXPECT_EQ(read(formatter, QStringLiteral("12.50")), "12");

    // Separators that cannot stand in the pattern give no number rather than a failure.
    formatter.setGroupingSeparator(QStringLiteral("p")); // "\\p]" is a malformed property
    EXPECT_EQ(read(formatter, QStringLiteral("12")), "none");
}

TEST(DecimalNumberFormatter, FormatsEveryFractionDigitByDefault)
{
    DecimalNumberFormatter formatter;
    EXPECT_EQ(formatter.stringFromNumber(Decimal::fromString("1234567.000123456789")), "1,234,567.000123456789");
    EXPECT_EQ(formatter.stringFromNumber(Decimal::fromString("-2.50")), "-2.5");

    formatter.setNumberStyle(NumberFormatter::Style::currencyAccounting);
    formatter.setCurrencyCode(QStringLiteral("USD"));
    formatter.setMinimumFractionDigits(2);
    formatter.setMaximumFractionDigits(2);
    EXPECT_EQ(formatter.stringFromNumber(Decimal::fromString("-1234.5")), "($1,234.50)");
    // Parsing stays forgiving in every style.
    EXPECT_EQ(read(formatter, QStringLiteral("($1,234.50)")), "-1234.5");
}

// Numbers as the locale writes them, in its own digits (Arabic-Indic, Persian, Devanagari, and Chakma and Adlam,
// whose digits lie beyond the 16-bit range), with its separators, minus signs and the direction marks around
// them, read as the same exact value.
TEST(DecimalNumberFormatter, ReadsTheLocalesOwnDigitsAndSigns)
{
    struct Case {
        const char* locale;
        QString text;
        const char* expected;
    };
    const std::vector<Case> cases{
        {"fa_IR", QString::fromUtf8("\u200e\u2212۱٬۲۳۴٬۵۶۷٫۸۹۱"), "-1234567.891"},
        {"fa_IR", QString::fromUtf8("\u200e($\u00a0۱٬۲۳۴٫۵۰)"), "-1234.5"},
        {"fa_IR", QString::fromUtf8("۰٫۰۰۰۰۰۰۰۰۰۰۰۰۰۰۰۰۰۰۰۰۱"), "0.000000000000000000001"},
        {"ar_SA", QString::fromUtf8("\u061c-\u200f١٬٢٣٤٬٥٦٧٫٨٩\u00a0US$"), "-1234567.89"},
        {"ar_SA", QString::fromUtf8("١٢٣٤٥٦٧٨٩٠١٢٣٤٥٦٧٨٩٫١٢٣٤٥٦٧٨٩"), "1234567890123456789.123456789"},
        {"ar_EG", QString::fromUtf8("١٢\u200f٣"), "123"}, // a mark inside the number
        {"ckb_IQ", QString::fromUtf8("\u200f-١٬٢٣٤٫٥"), "-1234.5"},
        {"mr_IN", QString::fromUtf8("-१२,३४,५६७.८९१"), "-1234567.891"},
        {"ccp", QString::fromUtf8("𑄷𑄸,𑄹𑄺,𑄻𑄼𑄽.𑄾𑄿\u00a0US$"), "1234567.89"},
        {"ff_Adlm", QString::fromUtf8("-US$\u00a0𞥑⹁𞥒𞥓𞥔.𞥘𞥙"), "-1234.89"},
        {"en_US", QString::fromUtf8("٣.5"), "3.5"}, // digits of another script too
        // Signs and separators without a digit are no number.
        {"ar_SA", QString::fromUtf8("\u061c-\u200f٫٬"), "none"},
        {"fa_IR", QString::fromUtf8("\u200e\u2212"), "none"},
        // Separators before the number that belong to the symbol or its space.
        {"brx", QString::fromUtf8("(सि.ए $1,000.00)"), "-1000"},
        {"nb", QString::fromUtf8("CAD\u00a0\u22121\u00a0000,05"), "-1000.05"},
    };
    for (const Case& c : cases) {
        DecimalNumberFormatter formatter;
        formatter.setLocale(QString::fromLatin1(c.locale));
        EXPECT_EQ(read(formatter, c.text), c.expected) << c.locale << ": " << c.text.toStdString();
    }
}

// A formatter reads the separators its style writes: in en_AT amounts in a currency style have separators of their
// own ("CA$1,234,567.89"), plain numbers the locale's ("1.234.567,89").
TEST(DecimalNumberFormatter, ReadsTheSeparatorsOfItsStyle)
{
    auto amounts = DecimalNumberFormatter::currencyAccounting(QStringLiteral("CAD"), 2, 2);
    amounts.setLocale(QStringLiteral("en_AT"));
    const QString written = amounts.stringFromNumber(Decimal::fromString("-1234567.89")).value_or(QString());
    EXPECT_EQ(written, "-CA$1,234,567.89");
    EXPECT_EQ(read(amounts, written), "-1234567.89");

    DecimalNumberFormatter plain;
    plain.setLocale(QStringLiteral("en_AT"));
    EXPECT_EQ(read(plain, QStringLiteral("1.234.567,89")), "1234567.89");
}

// A reading that keeps digits of the text unread, or reads a grouping separator where the locale puts none, is told
// apart as partial: its figure may not be the one the writer meant. The locale's own texts read whole.
TEST(DecimalNumberFormatter, TellsAReadingThatIsNotTheWholeNumber)
{
    struct Case {
        const char* locale;
        QString text;
        const char* value;
        bool partial;
    };
    const std::vector<Case> cases{
        // The locale's own grouping and marks, and text around the number.
        {"en_US", "$1,234,567.89", "1234567.89", false},
        {"en_US", "(1,234.56)", "-1234.56", false},
        {"en_US", "USD 12.5 per share", "12.5", false},
        {"en_US", "1234567.5", "1234567.5", false},
        {"de_DE", "1.234.567,89 $", "1234567.89", false},
        {"de_CH", "$\u00a01\u2019000\u2019000.00", "1000000.00", false},
        {"fr_FR", "1\u202f234,5", "1234.5", false},
        {"hi_IN", "12,34,567.8", "1234567.8", false},
        {"en_IN", "$1,234,567.89", "1234567.89", false},           // its amounts group by three
        {"en_US_POSIX", "($2,500.50)", "-2500.5", false},          // only its amounts are grouped
        {"nb_NO", "CAD\u00a0\u22121\u00a0000,00", "-1000", false}, // the space after the code is not a group's
        {"ar_EG", "\u0661\u066c\u0662\u0663\u0664\u066b\u0665", "1234.5", false},
        // Digits left after the number read.
        {"fr_FR", "0.2", "0", true},
        {"ar_EG", "1.2", "1", true},
        {"fa_IR", "0.8", "0", true},
        {"de_CH", "$1,000,000.00", "1", true},
        {"en_US", "1.2.3", "1.2", true},
        {"en_US", "2024-01-05", "-2024", true},
        {"en_US", "1.5E3", "1.5", true},
        // A grouping separator where the locale puts none.
        {"de_DE", "0.2", "2", true},
        {"de_DE", "55.00", "5500", true},
        {"de_DE", "$15.00", "1500", true},
        {"de_DE", "0.250", "250", true}, // no group follows a lone zero
        {"en_US", "1,23", "123", true},
        {"en_US", "1.234,5", "1.2345", true}, // a group after the decimal mark
        {"hi_IN", "1,234,567.89", "1234567.89", true},
        {"en_IN", "1,23,4567.89", "1234567.89", true},
    };
    for (const Case& c : cases) {
        DecimalNumberFormatter formatter;
        formatter.setLocale(QString::fromLatin1(c.locale));
        const DecimalNumberFormatter::Reading reading = formatter.readDecimal(c.text);
        const std::string what = std::string(c.locale) + " " + c.text.toStdString();
        EXPECT_EQ(reading.value ? reading.value->toStdString() : "none", c.value) << what;
        EXPECT_EQ(reading.partial, c.partial) << what;
        EXPECT_EQ(formatter.parseDecimal(c.text), reading.value) << what; // the forgiving reading is unchanged
    }
}
