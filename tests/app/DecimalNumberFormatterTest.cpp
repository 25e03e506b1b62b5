#include "DecimalNumberFormatter.h"
#include "FigureTexts.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <unicode/ucurr.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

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

// A text reads whole when it is one number as the locale writes it: its digits all read, each grouping separator
// where the grouping puts one, and around it only signs, spaces and currency symbols or codes. Spaces of any width
// group where the locale groups with a space, either apostrophe where it groups with one, and amounts with a
// currency read with the separators of the locale's amounts too. Any other text names the character that could not
// be placed; the value stays the forgiving reading's.
TEST(DecimalNumberFormatter, TellsAWholeReadingAndTheCharacterItCouldNotPlace)
{
    struct Case {
        const char* locale;
        QString text;
        const char* value;
        const char* stoppedAt; // "" when the reading is whole
        const char* currency = ""; // the field's: the currency of the amount the text says
    };
    const std::vector<Case> cases{
        // The locale's own numbers and amounts, and a leading decimal mark of its own.
        {"en_US", "$1,234,567.89", "1234567.89", "", "USD"},
        {"en_US", "(1,234.56)", "-1234.56", ""},
        {"en_US", "1234567.5", "1234567.5", ""},
        {"en_US", "USD 1,234.50", "1234.50", "", "USD"},
        {"en_US", ".5", "0.5", ""},
        {"en_US", "-.5", "-0.5", ""},
        {"de_DE", "1.234.567,89 $", "1234567.89", "", "USD"},
        {"de_DE", ",5", "0.5", ""},
        {"de_DE", "\u2212,25 €", "-0.25", "", "EUR"},
        {"de_CH", "$\u00a01\u2019000\u2019000.00", "1000000.00", "", "USD"},
        {"de_CH", "1'234.56", "1234.56", ""},
        {"de_CH", "CHF -1'234'567.5", "-1234567.5", "", "CHF"},
        {"fr_FR", "1\u202f234,5", "1234.5", ""},
        {"fr_FR", "1\u00a0234,56", "1234.56", ""},
        {"fr_FR", "1 234 567,89 €", "1234567.89", "", "EUR"},
        {"nb_NO", "1 234,56", "1234.56", ""},
        {"nb_NO", "CAD\u00a0\u22121\u00a0000,00", "-1000", "", "CAD"}, // the space after the code is not a group's
        {"sv_SE", "1 234,56 kr", "1234.56", "", "SEK"},
        {"pl_PL", "-1 234,56 zł", "-1234.56", "", "PLN"},
        {"ru_RU", "1 234 567,891", "1234567.891", ""},
        {"en_BE", "€1,234,567.891", "1234567.891", "", "EUR"},
        {"en_BE", "-US$1,234.50", "-1234.5", "", "USD"},
        {"en_BE", "1.234.567,891", "1234567.891", ""},
        {"en_BE", "€1.234,50", "1234.50", "", "EUR"}, // an amount in the plain numbers' style
        {"en_DE", "€1,234,567.891", "1234567.891", "", "EUR"},
        {"en_FI", "€1,234,567.891", "1234567.891", "", "EUR"},
        {"en_NL", "€1,234,567.891", "1234567.891", "", "EUR"},
        {"hi_IN", "12,34,567.8", "1234567.8", ""},
        {"en_IN", "$1,234,567.89", "1234567.89", "", "USD"},  // its amounts group by three
        {"en_US_POSIX", "($2,500.50)", "-2500.5", "", "USD"}, // only its amounts are grouped
        {"ar_EG", "\u0661\u066c\u0662\u0663\u0664\u066b\u0665", "1234.5", ""},
        // A decimal mark of another locale, or digits left after the number read.
        {"fr_FR", ".5", "5", "."},
        {"fr_FR", "-.5", "-5", "."},
        {"fr_FR", "0.2", "0", "."},
        {"ar_EG", "1.2", "1", "."},
        {"en_US", "1.2.3", "1.2", "."},
        {"en_US", "2024-01-05", "-2024", "-"},
        {"en_US", "1.5E3", "1.5", "E"},
        {"en_US", "1 234", "1", " "},
        // A grouping separator where the locale's grouping puts none.
        {"de_DE", ".5", "5", "."},
        {"de_DE", ".25", "25", "."},
        {"de_DE", "-.5", "-5", "."},
        {"de_DE", "0.2", "2", "."},
        {"de_DE", "55.00", "5500", "."},
        {"de_DE", "$15.00", "1500", ".", "USD"},
        {"de_DE", "0.250", "250", "."}, // no group follows a lone zero
        {"de_DE", "5.", "5", "."},
        {"en_US", ",5", "5", ","},
        {"en_US", "1,23", "123", ","},
        {"en_US", "1.234,5", "1.2345", ","}, // a group after the decimal mark
        {"fr_FR", "12 34", "1234", " "},
        {"hi_IN", "1,234,567.89", "1234567.89", ","},
        {"en_IN", "1,23,4567.89", "1234567.89", ","},
        {"de_CH", "$1,000,000.00", "1", ",", "USD"},
        // Other text around the number.
        {"en_US", "12abc", "12", "a"},
        {"de_DE", "12abc", "12", "a"},
        {"en_US", "12 %", "12", "%"},
        {"fr_FR", "12\u00a0%", "12", "%"},
        {"en_US", "USD 12.5 per share", "12.5", "p", "USD"},
        {"en_US", "12K", "12", "K"},
        // Separators that the locale's amounts and plain numbers read as different whole numbers.
        {"en_BE", "€1,234", "1.234", ",", "EUR"},
        {"en_BE", "€1.234", "1234", ".", "EUR"},
        // The symbol or code of another currency than the field's, or of any where the field takes none; a
        // currency sign that is no currency's symbol here by the currencies whose narrow symbol it is.
        {"en_US", "€12", "12", "€", "USD"},
        {"en_US", "12 EUR", "12", "EUR", "USD"},
        {"en_US", "-€5", "-5", "€", "USD"},
        {"en_US", "$12", "12", "$", ""},
        {"en_US", "₽12", "12", "₽", "USD"},
        {"en_US", "₽12", "12", "", "RUB"},
        {"en_CA", "$12", "12", "", "CAD"},
        {"en_CA", "$12", "12", "", "USD"}, // the narrow sign of the US dollar
        {"en_CA", "$12", "12", "$", "EUR"},
        {"en_CA", "US$12", "12", "", "USD"},
        {"de_CH", "CHF 12.50", "12.50", "", "CHF"},
        {"de_CH", "EUR 12.50", "12.50", "EUR", "CHF"},
        {"en_BE", "US$1,234.50", "1.23450", "US$", "EUR"},
        // The first character that cannot be placed is told, whatever follows it.
        {"en_US", "12 per EUR", "12", "p", "USD"},
    };
    for (const Case& c : cases) {
        DecimalNumberFormatter formatter;
        formatter.setLocale(QString::fromLatin1(c.locale));
        formatter.setFieldCurrencyCode(QString::fromLatin1(c.currency));
        const DecimalNumberFormatter::Reading reading = formatter.readDecimal(c.text);
        const std::string what = std::string(c.locale) + " " + c.text.toStdString();
        EXPECT_EQ(reading.value ? reading.value->toStdString() : "none", c.value) << what;
        EXPECT_EQ(reading.whole, *c.stoppedAt == 0) << what;
        EXPECT_EQ(reading.stoppedAt.toStdString(), c.stoppedAt) << what;
        EXPECT_EQ(formatter.parseDecimal(c.text), reading.value) << what; // the forgiving reading is the same
    }

    // The style's own prefix and suffix read too: a percent style's sign.
    DecimalNumberFormatter percent;
    percent.setLocale(QStringLiteral("de_DE"));
    percent.setNumberStyle(NumberFormatter::Style::percent);
    EXPECT_TRUE(percent.readDecimal(QStringLiteral("12,5\u00a0%")).whole);
    EXPECT_TRUE(percent.readDecimal(QStringLiteral("12,5")).whole);
}

// A figure reads only beside its own currency's symbols or codes, through a plain-number reader told the field's
// currency (as the importer's) and through the currency's accounting style (as the editor's and the strategy pane's
// money fields); a number that cannot be held is not read at all, rather than as zero. The forgiving reading
// still finds the number beside another currency.
TEST(DecimalNumberFormatter, ReadsAFigureOnlyInItsOwnCurrencyAndOnlyWhenItCanBeHeld)
{
    for (const test::FigureText& c : test::figureTexts()) {
        const QString currency = QString::fromLatin1(c.fieldCurrency);
        DecimalNumberFormatter plain;
        plain.setLocale(QString::fromLatin1(c.locale));
        plain.setFieldCurrencyCode(currency);
        DecimalNumberFormatter amounts = DecimalNumberFormatter::currencyAccounting(currency, 2, 5);
        amounts.setLocale(QString::fromLatin1(c.locale));
        for (const DecimalNumberFormatter* reader :
             std::initializer_list<const DecimalNumberFormatter*>{&plain, &amounts}) {
            const std::string what = std::string(c.locale) + " " + c.text.toStdString() + " in " + c.fieldCurrency +
                                     (reader == &plain ? " (plain)" : " (accounting)");
            const DecimalNumberFormatter::Reading reading = reader->readDecimal(c.text);
            if (c.value) {
                EXPECT_TRUE(reading.whole) << what << ": " << reader->whyNotWhole(c.text).toStdString();
                EXPECT_EQ(reading.value, Decimal::fromString(c.value)) << what;
                continue;
            }
            EXPECT_FALSE(reading.whole) << what;
            const QString why = reader->whyNotWhole(c.text);
            EXPECT_TRUE(test::isReasonOf(why, c)) << what << ": " << why.toStdString();
            EXPECT_FALSE(why.contains(u'“' + c.text + u'”')) << what << ": " << why.toStdString();
            EXPECT_NE(reading.value, std::optional<Decimal>(Decimal(0))) << what;
        }
    }
    // A count takes the same signs, and no currency.
    for (const test::FigureText& c : test::countTexts()) {
        DecimalNumberFormatter count;
        count.setLocale(QString::fromLatin1(c.locale));
        const DecimalNumberFormatter::Reading reading = count.readDecimal(c.text);
        const std::string what = std::string(c.locale) + " " + c.text.toStdString();
        EXPECT_EQ(reading.whole, c.value != nullptr) << what;
        if (c.value)
            EXPECT_EQ(reading.value, Decimal::fromString(c.value)) << what;
        else
            EXPECT_TRUE(test::isReasonOf(count.whyNotWhole(c.text), c))
                << what << ": " << count.whyNotWhole(c.text).toStdString();
    }
    DecimalNumberFormatter plain;
    EXPECT_EQ(plain.parseDecimal(QStringLiteral("€12")), Decimal(12));
    EXPECT_EQ(plain.parseDecimal(test::nearerZeroThanHeld()), std::nullopt);

    // Where the field takes no currency (a share count, a rate, a percentage), every currency is another, and a sign
    // of several names none of them.
    EXPECT_EQ(plain.whyNotWhole(QStringLiteral("€12")),
              QString::fromUtf8("“€” names euros (EUR), where the figure takes no currency"));
    EXPECT_EQ(plain.whyNotWhole(QStringLiteral("$12")),
              QString::fromUtf8("“$” is a currency sign, where the figure takes no currency"));
    DecimalNumberFormatter percent;
    percent.setNumberStyle(NumberFormatter::Style::percent);
    EXPECT_TRUE(percent.readDecimal(QStringLiteral("12.5%")).whole);
    EXPECT_EQ(percent.readDecimal(QStringLiteral("€12.5%")).otherCurrency, QStringLiteral("EUR"));

    // Numbers beyond the largest held, or nearer zero than the smallest on either side, are not read; zero written
    // with any number of zeros is zero, and the smallest held reads.
    using Range = DecimalNumberFormatter::Reading::Range;
    struct Case {
        QString text;
        Range range;
        const char* value;
    };
    for (const Case& c : std::vector<Case>{
             {QStringLiteral("1") + QString(170, u'0'), Range::aboveLargest, nullptr},
             {QStringLiteral("-") + test::nearerZeroThanHeld(), Range::belowSmallest, nullptr},
             {QStringLiteral("0.") + QString(200, u'0'), Range::held, "0"},
             {QStringLiteral("0.") + QString(127, u'0') + u'1', Range::held, "1e-128"},
         }) {
        const DecimalNumberFormatter::Reading reading = plain.readDecimal(c.text);
        EXPECT_EQ(reading.range, c.range) << c.text.toStdString();
        EXPECT_EQ(reading.whole, c.value != nullptr) << c.text.toStdString();
        EXPECT_EQ(reading.value, c.value ? std::optional<Decimal>(Decimal::fromString(c.value)) : std::nullopt)
            << c.text.toStdString();
    }
    EXPECT_EQ(plain.whyNotWhole(QStringLiteral("1") + QString(170, u'0')),
              QStringLiteral("its number is larger than the largest that can be held, which has 166 digits"));
}

// Why a reading was refused names the character and how the locale writes numbers; a space is named by its code.
TEST(DecimalNumberFormatter, SaysWhyAReadingIsNotWhole)
{
    struct Case {
        const char* locale;
        QString text;
        const char* why;
        const char* currency = ""; // the field's
    };
    const std::vector<Case> cases{
        {"de_DE", "98.76",
         "“.” cannot stand where it is in a number written as your region’s settings write numbers, such as "
         "“1.234,5”"},
        {"en_US", "1 234",
         "“ ” (U+0020) cannot stand where it is in a number written as your region’s settings write numbers, such "
         "as “1,234.5”"},
        // A control character is written visibly, so that the message goes on after it.
        {"en_US", QStringLiteral("12\x1b[2J"),
         "“\\u001b” cannot stand where it is in a number written as your region’s settings write numbers, such "
         "as “1,234.5”"},
        {"en_BE", "€1,234",
         "“,” could mark the decimals or separate groups of digits, as your region’s settings write amounts such as "
         "“€1,234.50” and other numbers such as “1.234,5”",
         "EUR"},
    };
    for (const Case& c : cases) {
        DecimalNumberFormatter formatter;
        formatter.setLocale(QString::fromLatin1(c.locale));
        formatter.setFieldCurrencyCode(QString::fromLatin1(c.currency));
        EXPECT_EQ(formatter.whyNotWhole(c.text), QString::fromUtf8(c.why)) << c.text.toStdString();
    }
}

// In every locale ICU offers, its own texts of numbers and of amounts (in its own currency, in US dollars and in
// euros, in the currency and accounting styles) read whole as the numbers written, through a plain-number reader
// such as the importer's and through the style's own, and so do they typed with a plain space for each space of
// another width (the no-break space of "1 234,50 $ US" in fr_CA, the narrow one of "F CFA" in fr_SN). The locales
// are read in shards, each a test of its own.
class EveryLocalesNumbers : public testing::TestWithParam<int> {};

TEST_P(EveryLocalesNumbers, OwnNumbersAndAmountsReadWhole)
{
    constexpr int shards = 4;
    const std::vector<Decimal> values{Decimal::fromString("-1234567.891"), Decimal::fromString("0.5"),
                                      Decimal::fromString("1234.5")};
    int locales = 0;
    int texts = 0;
    for (int32_t i = GetParam(); i < uloc_countAvailable(); i += shards) {
        const QString locale = QString::fromLatin1(uloc_getAvailable(i));
        ++locales;
        DecimalNumberFormatter plain;
        plain.setLocale(locale);
        for (const Decimal& value : values) {
            const QString written = plain.stringFromNumber(value).value_or(QString());
            const auto reading = plain.readDecimal(written);
            EXPECT_TRUE(reading.whole && reading.value == value)
                << locale.toStdString() << " " << written.toStdString() << ": " << reading.stoppedAt.toStdString();
        }
        // A locale without a region has no currency of its own.
        UErrorCode status = U_ZERO_ERROR;
        UChar own[4] = {};
        ucurr_forLocale(uloc_getAvailable(i), own, 4, &status);
        QStringList codes{QStringLiteral("USD"), QStringLiteral("EUR")};
        if (U_SUCCESS(status) && u_strlen(own) == 3)
            codes.append(QString());
        for (const QString& code : codes) {
            // The plain-number reader is told the amount's currency, as the importer tells it a cell's.
            DecimalNumberFormatter plainAmounts = plain;
            plainAmounts.setFieldCurrencyCode(code.isEmpty() ? QString::fromUtf16(own) : code);
            for (const NumberFormatter::Style style :
                 {NumberFormatter::Style::currency, NumberFormatter::Style::currencyAccounting}) {
                DecimalNumberFormatter amounts;
                amounts.setLocale(locale);
                amounts.setNumberStyle(style);
                if (!code.isEmpty())
                    amounts.setCurrencyCode(code);
                amounts.setMaximumFractionDigits(3);
                for (const Decimal& value : values) {
                    const QString written = amounts.stringFromNumber(value).value_or(QString());
                    QString typed = written;
                    for (QChar& c : typed)
                        if (c.category() == QChar::Separator_Space)
                            c = u' ';
                    for (const DecimalNumberFormatter* reader : {&plainAmounts, &amounts}) {
                        for (const QString& text : {written, typed}) {
                            const auto reading = reader->readDecimal(text);
                            EXPECT_TRUE(reading.whole && reading.value == value)
                                << locale.toStdString() << " " << text.toStdString() << ": "
                                << reader->whyNotWhole(text).toStdString();
                            ++texts;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(locales, 700 / shards);
    EXPECT_GT(texts, 20000 / shards);
}

INSTANTIATE_TEST_SUITE_P(Shards, EveryLocalesNumbers, testing::Range(0, 4));
