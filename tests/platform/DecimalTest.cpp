/*
 * Unit tests of Decimal, a signed significand with a base-ten exponent. They cover parsing,
 * printing, arithmetic, rounding, comparison, hashing and conversion to and from int64 and double.
 * Parsing keeps the written exponent, while arithmetic results come back compacted. Values keep 38
 * significant digits, or 39 when those fit in 128 bits, and exponents stay between -128 and 127.
 * Results above the range become NaN and results below it become zero. NaN equals itself and
 * orders below every number.
 */
#include "Decimal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

using quorvel::Decimal;
using Mode = Decimal::RoundingMode;

namespace {

// Parses a literal the test expects to be valid. On failure it records the text as a test failure
// and returns NaN so the test can go on.
Decimal dec(const char* text)
{
    const auto value = Decimal::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(Decimal::nan());
}

} // namespace

TEST(Decimal, ParsingKeepsTheWrittenExponent)
{
    const Decimal d = dec("2.50");
    // 2.50 is kept as 250 × 10^-2, so its trailing zero survives and prints again.
    EXPECT_EQ(d.significand(), 250u);
    EXPECT_EQ(d.exponent(), -2);
    EXPECT_EQ(d.toStdString(), "2.50");

    struct Case {
        const char* text;
        const char* printed;
    };
    // Printing drops a zero's sign and leading zeros, keeps trailing fractional zeros, and writes
    // exponent notation out in plain form.
    for (const auto& c : std::vector<Case>{{"0", "0"},
                                           {"-0.00", "0.00"},
                                           {"+12", "12"},
                                           {"007.10", "7.10"},
                                           {".5", "0.5"},
                                           {"5.", "5"},
                                           {"1e3", "1000"},
                                           {"1.5E-3", "0.0015"},
                                           {"-12.5e+1", "-125"},
                                           {"0.000123", "0.000123"},
                                           {"00000000000000000000000000000000000000000000000001", "1"}})
        EXPECT_EQ(dec(c.text).toStdString(), c.printed) << c.text;
}

TEST(Decimal, ParsingRejectsMalformedText)
{
    // Whitespace, separators, hex, named special values and non-ASCII digits are all rejected, and
    // fromString turns each rejection into NaN.
    for (const char* text : {"", "+", "-", ".", "e5", "1e", "1e+", "1.2.3", " 1", "1 ", "1,5", "--1", "0x10", "NaN",
                             "inf", "1e5.5", "1_000", "٣"}) {
        EXPECT_FALSE(Decimal::parse(text).has_value()) << text;
        EXPECT_TRUE(Decimal::fromString(text).isNaN()) << text;
    }
    // The QString overload rejects a trailing no-break space as well.
    EXPECT_FALSE(Decimal::parse(QString::fromUtf8("1\u00a0")).has_value());
    EXPECT_EQ(Decimal::parse(QStringLiteral("-3.25"))->toStdString(), "-3.25");
}

TEST(Decimal, ParsingRoundsBeyond38DigitsAndHandlesTheRangeLimits)
{
    // 40 significant digits: the 39th decides, half away from zero (39 digits beyond 2^128 - 1 here, and a
    // non-zero digit after them, so neither can be kept exactly).
    EXPECT_EQ(dec("4.234567890123456789012345678901234567850").toStdString(),
              "4.2345678901234567890123456789012345679");
    EXPECT_EQ(dec("1.234567890123456789012345678901234567851").toStdString(),
              "1.2345678901234567890123456789012345679");
    // The 39th digit rounds away from zero and carries through all 38 nines, giving a 39-digit
    // power of ten that is printed in full.
    EXPECT_EQ(dec("-99999999999999999999999999999999999999.5").toStdString(),
              "-100000000000000000000000000000000000000");
    EXPECT_EQ(dec("1e130").toStdString(), "1" + std::string(130, '0')); // exponent brought to 127 by zeros
    EXPECT_FALSE(Decimal::parse("1e165").has_value());
    // An exponent too long for any int is rejected rather than read modulo some width.
    EXPECT_FALSE(Decimal::parse("1e999999999999999999999").has_value());
    // 1.5e-128 would need exponent -129, so it is rounded half away from zero to 2 × 10^-128.
    EXPECT_EQ(dec("1.5e-128").toStdString(), "0." + std::string(127, '0') + "2");
    // A value far below the smallest step becomes zero instead of failing.
    EXPECT_TRUE(dec("1e-200").isZero());
    // A zero has no digits to lose, so its exponent is clamped to 127 instead of being rejected.
    EXPECT_EQ(dec("0e999").exponent(), 127);
}

TEST(Decimal, ArithmeticResultsAreCompacted)
{
    // The quotient 1250 is compacted to 125 × 10^1, and printing writes a positive exponent out as
    // zeros, so it reads 1250.
    EXPECT_EQ((dec("125000") / dec("100")).toStdString(), "1250");
    EXPECT_EQ((dec("1.25") + dec("1.25")).toStdString(), "2.5");
    EXPECT_EQ((dec("2.50") * dec("4")).toStdString(), "10");
    // A zero difference is compacted to "0" rather than "0.00".
    EXPECT_EQ((dec("1.50") - dec("1.5")).toStdString(), "0");
    // The sum is exact in decimal, with no binary rounding error as in doubles.
    EXPECT_EQ((dec("0.1") + dec("0.2")).toStdString(), "0.3");
    EXPECT_EQ((dec("-7") / dec("2")).toStdString(), "-3.5");
}

TEST(Decimal, DivisionKeeps38DigitsRoundedHalfAwayFromZero)
{
    // 1/3 never ends, so the quotient is cut at 38 significant digits.
    const Decimal third = Decimal(1) / Decimal(3);
    EXPECT_EQ(third.significantDigits(), 38);
    EXPECT_EQ(third.toStdString(), "0." + std::string(38, '3'));
    // The 39th digit of 2/3 is 6, so the 38th digit rounds up to 7. The negative quotient rounds
    // away from zero the same way.
    EXPECT_EQ((Decimal(2) / Decimal(3)).toStdString(), "0." + std::string(37, '6') + "7");
    EXPECT_EQ((Decimal(-2) / Decimal(3)).toStdString(), "-0." + std::string(37, '6') + "7");

    const Decimal q = Decimal(2000) / Decimal(3);
    // 666.666… rounds to 666.67 at scale 2 and to 667 at scale 0.
    EXPECT_EQ(q.rounded(2, Mode::halfEven).toStdString(), "666.67");
    EXPECT_EQ(q.rounded(0, Mode::halfEven).toStdString(), "667");
}

TEST(Decimal, DivisionByZeroAndOverflowGiveNaN)
{
    EXPECT_EQ((Decimal(1) / Decimal(0)).toStdString(), "NaN");
    EXPECT_TRUE((Decimal(0) / Decimal(0)).isNaN());
    // 10^254 is above the range, so the result is NaN instead of being clamped.
    EXPECT_TRUE((dec("1e127") * dec("1e127")).isNaN());
    const Decimal largestResult = dec("99999999999999999999999999999999999999e127");
    EXPECT_EQ(largestResult + Decimal(1), largestResult); // absorbed by the rounding
    // Adding half a unit in the last place rounds up to 10^38 × 10^127, which is past the range.
    EXPECT_TRUE((largestResult + dec("0.5e127")).isNaN());
    EXPECT_TRUE((Decimal::greatestFiniteMagnitude() - Decimal(1)).isNaN()); // a 39-digit result beyond the range
    EXPECT_TRUE((Decimal::nan() + Decimal(1)).isNaN());
    // The product 10^-200 flushes to zero rather than becoming NaN.
    EXPECT_TRUE((dec("1e-100") * dec("1e-100")).isZero()); // below 10⁻¹²⁸
}

TEST(Decimal, RoundingModes)
{
    struct Case {
        const char* value;
        int scale;
        Mode mode;
        const char* expected;
    };
    // scale counts digits after the point, so -2 rounds to hundreds. halfEven sends ties to the
    // even digit and plain sends them away from zero. down and up go toward minus and plus
    // infinity, as -2.341 down giving -2.35 shows. Rounding -0.004 up gives 0, not -0. Scale -200
    // needs exponent 200, so up gives NaN while down gives 0.
    for (const auto& c : std::vector<Case>{
             {"2.345", 2, Mode::halfEven, "2.34"},   {"2.355", 2, Mode::halfEven, "2.36"},
             {"10.025", 2, Mode::halfEven, "10.02"}, {"-2.345", 2, Mode::halfEven, "-2.34"},
             {"2.3451", 2, Mode::halfEven, "2.35"},  {"2.345", 2, Mode::plain, "2.35"},
             {"-2.345", 2, Mode::plain, "-2.35"},    {"2.349", 2, Mode::down, "2.34"},
             {"-2.341", 2, Mode::down, "-2.35"},     {"2.341", 2, Mode::up, "2.35"},
             {"-2.349", 2, Mode::up, "-2.34"},       {"2.5", 2, Mode::up, "2.5"},
             {"1250", -2, Mode::halfEven, "1200"},   {"1350", -2, Mode::halfEven, "1400"},
             {"0.004", 2, Mode::plain, "0"},         {"-0.004", 2, Mode::up, "0"},
             {"0.004", 2, Mode::up, "0.01"},         {"9.995", 2, Mode::plain, "10"},
             {"1.20", 5, Mode::halfEven, "1.2"},     {"123", -200, Mode::up, "NaN"},
             {"123", -200, Mode::down, "0"},
         })
        EXPECT_EQ(dec(c.value).rounded(c.scale, c.mode).toStdString(), c.expected)
            << c.value << " to " << c.scale << " mode " << static_cast<int>(c.mode);
}

TEST(Decimal, RoundingOnlyCompactsWhatHasNothingToRoundOff)
{
    // 39 digits at the top of the range: no rounded result carries them, but nothing below 10^128 is lost.
    const Decimal top = dec("340282366920938463463374607431768211450e127");
    const Decimal largest = Decimal::greatestFiniteMagnitude();
    for (const Mode mode : {Mode::halfEven, Mode::plain, Mode::down, Mode::up}) {
        // top equals 34028236692093846346337460743176821145 × 10^128 exactly. Rounding it to scale
        // -128 removes only a zero and returns the value unchanged, keeping exponent 127. largest
        // at scale -127 loses nothing either.
        EXPECT_EQ(top.rounded(-128, mode).toStdString(), top.toStdString()) << static_cast<int>(mode);
        EXPECT_EQ(largest.rounded(-127, mode).toStdString(), largest.toStdString()) << static_cast<int>(mode);
        EXPECT_EQ((-top).rounded(-128, mode).toStdString(), (-top).toStdString()) << static_cast<int>(mode);
    }
    // Something is rounded off and the result leaves the range.
    EXPECT_TRUE(largest.rounded(-128, Mode::down).isNaN());
}

TEST(Decimal, ComparisonIsExactByValue)
{
    // Equal values compare equal and hash alike whatever their exponents, and signed zeros do too.
    EXPECT_EQ(dec("1.5"), dec("1.50"));
    EXPECT_EQ(dec("1.5").hash(), dec("1.50").hash());
    EXPECT_EQ(dec("0"), dec("-0.000"));
    EXPECT_EQ(dec("0").hash(), dec("-0.000").hash());
    EXPECT_EQ(dec("1e3").hash(), dec("1000.00").hash());
    EXPECT_LT(dec("-2"), dec("-1.99"));
    // The 38-digit value stays exact, so it is strictly greater than 0.1.
    EXPECT_LT(dec("0.1"), dec("0.10000000000000000000000000000000000001"));
    // Comparison works across exponents: 10^127 is greater than 9 × 10^126.
    EXPECT_GT(dec("1e127"), Decimal::fromParts(9, 126, false));
    EXPECT_NE(dec("1.5"), dec("-1.5"));

    // NaN equals NaN and orders below every number, so it can key ordered containers.
    EXPECT_EQ(Decimal::nan(), Decimal::nan());
    EXPECT_LT(Decimal::nan(), -Decimal::greatestFiniteMagnitude());
    EXPECT_NE(Decimal::nan(), Decimal(0));

    // Four spellings of 2.5 compare and hash equal, so std::unordered_set keeps one element
    // through the std::hash<Decimal> it uses.
    std::unordered_set<Decimal> set{dec("2.5"), dec("2.50"), dec("2.500"), dec("25e-1")};
    EXPECT_EQ(set.size(), 1u);
}

TEST(Decimal, ConversionToInt64IsChecked)
{
    EXPECT_EQ(dec("9223372036854775807").toInt64(), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(dec("-9223372036854775808").toInt64(), std::numeric_limits<int64_t>::min());
    // Trailing fractional zeros and positive exponents still count as integers.
    EXPECT_EQ(dec("12.000").toInt64(), 12);
    EXPECT_EQ(dec("12e3").toInt64(), 12000);
    for (const char* text : {"9223372036854775808", "-9223372036854775809", "1e19", "18446744073709551616", "1.5",
                             "1e-200", "99999999999999999999999999999999999999"}) {
        const Decimal value = Decimal::fromString(text);
        if (!value.isZero()) {
            EXPECT_FALSE(value.toInt64().has_value()) << text;
        }
    }
    EXPECT_FALSE(Decimal::nan().toInt64().has_value());
    // int64's minimum prints correctly even though its magnitude has no positive int64
    // counterpart.
    EXPECT_EQ(Decimal(std::numeric_limits<int64_t>::min()).toStdString(), "-9223372036854775808");
}

TEST(Decimal, DoubleConversionsGoThroughShortestText)
{
    // fromDouble goes through the shortest text that reads back, so 0.1 becomes exactly 0.1 rather
    // than the double's binary expansion.
    EXPECT_EQ(Decimal::fromDouble(0.1).toStdString(), "0.1");
    EXPECT_EQ(Decimal::fromDouble(-1234.5678).toStdString(), "-1234.5678");
    EXPECT_EQ(Decimal::fromDouble(1e22), dec("1e22"));
    EXPECT_TRUE(Decimal::fromDouble(std::nan("")).isNaN());
    EXPECT_TRUE(Decimal::fromDouble(std::numeric_limits<double>::infinity()).isNaN());
    // 1e300 is above the largest finite magnitude, so it becomes NaN.
    EXPECT_TRUE(Decimal::fromDouble(1e300).isNaN());
    EXPECT_EQ(dec("0.1").toDouble(), 0.1);
    EXPECT_EQ(dec("-2.5e-7").toDouble(), -2.5e-7);
    EXPECT_TRUE(std::isnan(Decimal::nan().toDouble()));
}

TEST(Decimal, PartsAndScaling)
{
    const Decimal largest = Decimal::greatestFiniteMagnitude();
    // The largest magnitude is (2^128 - 1) × 10^127, which has 39 digits.
    EXPECT_EQ(largest.toStdString(), "340282366920938463463374607431768211455" + std::string(127, '0'));
    EXPECT_EQ(largest.significantDigits(), 39);
    // What prints reads back: the 39 digits fit the 128 bits, so parsing keeps them instead of rounding.
    EXPECT_EQ(Decimal::parse(largest.toStdString()), largest);
    EXPECT_EQ(Decimal::parse("3402823669209384634633746074317682114550")->toStdString(),
              "3402823669209384634633746074317682114550");
    // 2^128 also has 39 digits but no longer fits in 128 bits, so parsing rounds it to 38 digits.
    EXPECT_EQ(Decimal::parse("340282366920938463463374607431768211456")->significantDigits(), 38);
    EXPECT_EQ(Decimal::parse("3402823669209384634633746074317682114551")->significantDigits(), 38);
    // fromParts rejects exponents 128 and -129 outright, without shifting digits between
    // significand and exponent as parsing does.
    EXPECT_TRUE(Decimal::fromParts(1, 128, false).isNaN());
    EXPECT_TRUE(Decimal::fromParts(1, -129, false).isNaN());
    // Zero counts as one significant digit.
    EXPECT_EQ(Decimal::fromParts(0, 0, false).significantDigits(), 1);

    // Scaling moves only the exponent: 1250 × 10^-2 becomes 1250 × 10^0, and scaling back restores
    // 12.50.
    EXPECT_EQ(dec("12.50").scaledByPowerOfTen(2).toStdString(), "1250");
    EXPECT_EQ(dec("1250").scaledByPowerOfTen(-2).toStdString(), "12.50");
    // At exponent 127 the extra powers go into the significand, giving 10^5 × 10^127.
    EXPECT_EQ(dec("1e127").scaledByPowerOfTen(5), dec("1e132"));
    EXPECT_TRUE(largest.scaledByPowerOfTen(1).isNaN());
    // At the bottom of the range, zeros come off the significand: 100 × 10^-128 becomes 1 ×
    // 10^-128. With no zeros left, the result is NaN.
    EXPECT_EQ(dec("100e-128").scaledByPowerOfTen(-2), Decimal::fromParts(1, -128, false));
    EXPECT_TRUE(dec("1e-128").scaledByPowerOfTen(-1).isNaN());

    // compacted strips trailing zeros, so 250 × 10^-2 becomes 25 × 10^-1.
    EXPECT_EQ(dec("2.50").compacted().exponent(), -1);
    EXPECT_TRUE(dec("2.000").isInteger());
    EXPECT_FALSE(dec("2.001").isInteger());
    EXPECT_FALSE(Decimal::nan().isInteger());
    // Negation and abs keep the written exponent.
    EXPECT_EQ((-dec("2.50")).toStdString(), "-2.50");
    EXPECT_EQ(dec("-2.50").abs().toStdString(), "2.50");
}
