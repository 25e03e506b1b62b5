#include "NumberFormatter.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

std::string text(const NumberFormatter& formatter, const char* number)
{
    return formatter.stringFromNumber(Decimal::fromString(number)).value_or(QStringLiteral("<none>")).toStdString();
}

NumberFormatter currencyFormatter(NumberFormatter::Style style, const char* code, int64_t digits)
{
    NumberFormatter formatter;
    formatter.setNumberStyle(style);
    formatter.setCurrencyCode(QString::fromLatin1(code));
    // Equal minimum and maximum fix the digit count, so values are both padded and rounded to
    // exactly that many places.
    formatter.setMinimumFractionDigits(digits);
    formatter.setMaximumFractionDigits(digits);
    formatter.setLenient(true);
    return formatter;
}

} // namespace

TEST(NumberFormatter, FormatsTheExactDecimalInEachStyle)
{
    using Style = NumberFormatter::Style;
    const NumberFormatter accounting = currencyFormatter(Style::currencyAccounting, "USD", 2);
    const NumberFormatter currency = currencyFormatter(Style::currency, "USD", 2);
    const NumberFormatter yen = currencyFormatter(Style::currencyAccounting, "JPY", 0);
    NumberFormatter unlimited;
    // The largest int64_t as the limit keeps every fraction digit the decimal has.
    unlimited.setMaximumFractionDigits(INT64_MAX);
    NumberFormatter percent;
    percent.setNumberStyle(Style::percent);
    percent.setMinimumFractionDigits(2);
    percent.setMaximumFractionDigits(2);
    // A copy, so the changes below leave percent as it was.
    NumberFormatter signedPercent = percent;
    signedPercent.setPositivePrefix(QStringLiteral("+"));
    signedPercent.setMaximumFractionDigits(1);
    // With this flag, a negative value whose shown digits are all zero takes the positive form,
    // prefix included.
    signedPercent.setWritesRoundedNegativeAsZero(true);
    NumberFormatter accountingZero = accounting;
    accountingZero.setWritesRoundedNegativeAsZero(true);

    struct Case {
        const NumberFormatter& formatter;
        const char* number;
        const char* expected;
    };
    // Worked roundings: 0.005 to two places is exactly halfway and goes to the even $0.00, while
    // 0.015 goes to $0.02. For signedPercent, -0.0025 is -0.25%, halfway, and goes to even -0.2%.
    // -0.0005 is -0.05%, which goes to 0.0 and so reads +0.0%, and -0.00051 is past halfway and
    // goes to -0.1%.
    for (const auto& c : std::vector<Case>{
             {accounting, "1234.5", "$1,234.50"},
             {accounting, "-1234.5", "($1,234.50)"},
             {accounting, "0.005", "$0.00"}, // half-even
             {accounting, "0.015", "$0.02"},
             {currency, "-1234.5", "-$1,234.50"},
             {yen, "12.5", "¥12"},
             {yen, "-1234", "(¥1,234)"},
             // Beyond what a double holds: the digits come from the decimal's text.
             {unlimited, "12345678901234567890.123456789012345678", "12,345,678,901,234,567,890.123456789012345678"},
             {unlimited, "2.50", "2.5"},
             {unlimited, "NaN", "NaN"},
             {percent, "0.05", "5.00%"},
             {percent, "-0.123456", "-12.35%"},
             {percent, "-0.00004", "-0.00%"}, // the sign kept unless asked otherwise
             // A negative number whose shown digits are all zero reads as zero does; half-even at the last digit.
             {signedPercent, "-0.0025", "-0.2%"},
             {signedPercent, "-0.00049", "+0.0%"},
             {signedPercent, "-0.0005", "+0.0%"},
             {signedPercent, "-0.00051", "-0.1%"},
             {signedPercent, "-0.0015", "-0.2%"},
             {signedPercent, "0", "+0.0%"},
             {accountingZero, "-0.004", "$0.00"},
             {accountingZero, "-0.006", "($0.01)"},
         })
        EXPECT_EQ(text(c.formatter, c.number), c.expected) << c.number;
}

TEST(NumberFormatter, SettingsSurviveAStyleChange)
{
    NumberFormatter formatter = currencyFormatter(NumberFormatter::Style::currencyAccounting, "USD", 2);
    formatter.setMaximumFractionDigits(5);
    // The expected "+$0.50" shows the '+' goes in front of the prefix the formatter already had.
    formatter.setPositivePrefix(QStringLiteral("+") + formatter.positivePrefix());
    formatter.setNumberStyle(NumberFormatter::Style::currency);
    EXPECT_EQ(text(formatter, "0.5"), "+$0.50");
    // Five places now: 0.123456 rounds up at the sixth digit to 0.12346.
    EXPECT_EQ(text(formatter, "0.123456"), "+$0.12346");
    // Only the positive prefix was set, so negatives take the currency style's minus sign, not
    // accounting's parentheses.
    EXPECT_EQ(text(formatter, "-0.5"), "-$0.50");

    const NumberFormatter copy = formatter;
    EXPECT_EQ(text(copy, "0.5"), "+$0.50");
}

TEST(NumberFormatter, SeparatorsFollowTheLocale)
{
    NumberFormatter formatter;
    formatter.setMaximumFractionDigits(10);
    // A new formatter starts in en_US, which gives the point and comma below.
    EXPECT_EQ(formatter.locale(), "en_US");
    EXPECT_EQ(formatter.decimalSeparator(), ".");
    EXPECT_EQ(formatter.groupingSeparator(), ",");

    formatter.setLocale(QStringLiteral("de_DE"));
    EXPECT_EQ(formatter.decimalSeparator(), ",");
    EXPECT_EQ(formatter.groupingSeparator(), ".");
    EXPECT_EQ(text(formatter, "-1234.5"), "-1.234,5");

    // Only the grouping separator is overridden; the decimal separator stays the locale's comma.
    formatter.setGroupingSeparator(QStringLiteral("'"));
    EXPECT_EQ(text(formatter, "1234567.25"), "1'234'567,25");
}

TEST(NumberFormatter, StrictAndLenientParsing)
{
    NumberFormatter strict = currencyFormatter(NumberFormatter::Style::currencyAccounting, "USD", 2);
    strict.setLenient(false);
    // Strict parsing still accepts accounting's parentheses as a negative, but rejects trailing
    // text and empty input.
    EXPECT_EQ(strict.numberFromString(QStringLiteral("($1,234.56)")), Decimal::fromString("-1234.56"));
    EXPECT_EQ(strict.numberFromString(QStringLiteral("$1,234.56 extra")), std::nullopt);
    EXPECT_EQ(strict.numberFromString(QString()), std::nullopt);

    NumberFormatter plain;
    // A value beyond what a double holds is parsed exactly.
    EXPECT_EQ(plain.numberFromString(QStringLiteral("98765432109876543210.5")),
              Decimal::fromString("98765432109876543210.5"));
    EXPECT_EQ(plain.numberFromString(QStringLiteral("abc")), std::nullopt);
}

TEST(NumberFormatter, GroupingNegativeAffixesAndCurrencySymbolAreSettable)
{
    using Style = NumberFormatter::Style;
    NumberFormatter accounting = currencyFormatter(Style::currencyAccounting, "EUR", 2);
    // An empty symbol leaves the digits with the accounting parentheses and nothing else.
    accounting.setCurrencySymbol(QString());
    NumberFormatter plainCurrency = currencyFormatter(Style::currency, "USD", 2);
    plainCurrency.setUsesGroupingSeparator(false);
    NumberFormatter shares;
    shares.setNegativePrefix(QStringLiteral("("));
    shares.setNegativeSuffix(QStringLiteral(")"));
    NumberFormatter ownSymbol = currencyFormatter(Style::currencyAccounting, "EUR", 2);
    ownSymbol.setCurrencySymbol(QString());
    // Setting nullopt after the empty symbol brings back the currency's own symbol, € for EUR.
    ownSymbol.setCurrencySymbol(std::nullopt);
    // "No currency" has no sign to show.
    NumberFormatter noCurrency = currencyFormatter(Style::currency, "XXX", 0);

    struct Case {
        const NumberFormatter& formatter;
        const char* number;
        const char* expected;
    };
    for (const auto& c : std::vector<Case>{
             {accounting, "-1234.5", "(1,234.50)"},
             {accounting, "1234.5", "1,234.50"},
             {plainCurrency, "-1234.5", "-$1234.50"},
             {shares, "-5", "(5)"},
             {shares, "1234.25", "1,234.25"},
             {ownSymbol, "-1", "(€1.00)"},
             {noCurrency, "1000", "1,000"},
         })
        EXPECT_EQ(text(c.formatter, c.number), c.expected) << c.number;
}

TEST(NumberFormatter, MultiplierSuffixesZeroSymbolAndIntegerDigitsAreSettable)
{
    using Style = NumberFormatter::Style;
    NumberFormatter thousands = currencyFormatter(Style::currencyAccounting, "USD", 1);
    // Accounting closes negatives with ")" in the suffix, so the replacement negative suffix below
    // must keep it.
    EXPECT_EQ(thousands.positiveSuffix(), "");
    EXPECT_EQ(thousands.negativeSuffix(), ")");
    // 1500 times 0.001 is 1.5; -2250000 becomes -2250.0, written grouped and in parentheses.
    thousands.setMultiplier(*Decimal::parse("0.001"));
    thousands.setPositiveSuffix(QStringLiteral("K"));
    thousands.setNegativeSuffix(QStringLiteral("K)"));
    // The zero symbol replaces the whole output for zero, with no symbol or suffix.
    thousands.setZeroSymbol(QStringLiteral("0"));
    NumberFormatter percent;
    percent.setNumberStyle(Style::percent);
    percent.setMinimumIntegerDigits(1);
    percent.setMinimumFractionDigits(1);
    percent.setMaximumFractionDigits(1);

    struct Case {
        const NumberFormatter& formatter;
        const char* number;
        const char* expected;
    };
    for (const auto& c : std::vector<Case>{
             {thousands, "1500", "$1.5K"},
             {thousands, "-2250000", "($2,250.0K)"},
             {thousands, "0", "0"},
             {percent, "0.025", "2.5%"},
             {percent, "0.001", "0.1%"},
         })
        EXPECT_EQ(text(c.formatter, c.number), c.expected) << c.number;
    // Parsing undoes the multiplier: "$1.5K" reads as 1.5 and comes back as 1500.
    EXPECT_EQ(thousands.numberFromString(QStringLiteral("$1.5K")), Decimal(1500));
}
