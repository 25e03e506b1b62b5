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
