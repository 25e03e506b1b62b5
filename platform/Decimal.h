#pragma once

#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QString>

namespace quorvel {

// An exact base-10 number: sign, a 128-bit unsigned significand and a power-of-ten exponent in −128…127,
// or NaN. Arithmetic keeps at most 38 significant digits; fromParts, and parsing of a 39-digit significand
// that the 128 bits hold exactly, reach the full range (the largest finite value is (2¹²⁸ − 1) × 10¹²⁷), so
// every value prints and reads back unchanged. Money, prices, share counts and rates are Decimals;
// doubles appear only where a chart needs a coordinate.
//
// - Parsing keeps the written exponent: "2.50" is 250×10⁻² and prints "2.50".
// - Results of arithmetic (and of rounding) are compacted: trailing zeros of the significand are
//   dropped, so 125000 ÷ 100 prints "1250".
// - Results with more than 38 significant digits (including every quotient) keep 38, rounded half away
//   from zero. A result too large for the range, and division by zero, give NaN; any operand NaN gives
//   NaN. A result too small for the range loses digits below 10⁻¹²⁸ (it may become zero).
// - Range limits: a result (of parsing, arithmetic or rounding) is rounded once, both to 38 digits and to
//   no place below 10⁻¹²⁸. An exponent above 127 is brought down by appending zeros to the significand
//   while it stays within 38 digits, so the largest such result is (10³⁸ − 1) × 10¹²⁷; anything larger
//   is NaN (for parse: nothing). A zero keeps its exponent clamped to −128…127.
// - Comparison is exact by value (1.5 == 1.50). NaN equals NaN and orders below every number, so
//   Decimals can key ordered maps.
// - No operation allocates or throws, apart from the text conversions that return strings.
class Decimal {
public:
    using Significand = unsigned __int128;

    enum class RoundingMode {
        halfEven, // banker's rounding: 2.345 → 2.34, 2.355 → 2.36
        plain,    // half away from zero: 2.345 → 2.35, −2.345 → −2.35
        down,     // towards −∞: 2.349 → 2.34, −2.341 → −2.35
        up,       // towards +∞: 2.341 → 2.35, −2.349 → −2.34
    };

    static constexpr int kMaxDigits = 38;
    static constexpr int kMinExponent = -128;
    static constexpr int kMaxExponent = 127;

    constexpr Decimal() noexcept = default; // zero
    Decimal(int64_t value) noexcept         // implicit: Decimal d = 5;
        : m_significand(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value)),
          m_negative(value < 0)
    {
    }
    Decimal(int value) noexcept : Decimal(static_cast<int64_t>(value)) {}

    // significand × 10^exponent with the given sign, kept exactly as given (not compacted). NaN when the
    // exponent is out of range.
    static Decimal fromParts(Significand significand, int exponent, bool negative) noexcept
    {
        Decimal d;
        if (exponent < kMinExponent || exponent > kMaxExponent) {
            d.m_nan = true;
        } else {
            d.m_significand = significand;
            d.m_exponent = static_cast<int16_t>(exponent);
            d.m_negative = negative;
        }
        return d;
    }
    static Decimal nan() noexcept
    {
        Decimal d;
        d.m_nan = true;
        return d;
    }
    static Decimal greatestFiniteMagnitude() noexcept; // (2^128 − 1) × 10^127

    // Reads "[+|-]digits[.digits][e|E[+|-]digits]", where either side of the point may be empty but not
    // both (at least one digit, ASCII only, no spaces); keeps the written exponent unless the significand
    // has more than 38 significant digits, which are rounded half away from zero — except a 39-digit
    // significand (followed only by zeros) that fits the 128 bits, which is kept exactly. Gives nothing for
    // anything else, or a value too large for the range (see above); digits below 10⁻¹²⁸ are rounded off.
    static std::optional<Decimal> parse(std::string_view text) noexcept;
    static std::optional<Decimal> parse(const QString& text);
    // A literal would otherwise be ambiguous between the two above.
    static std::optional<Decimal> parse(const char* text) noexcept { return parse(std::string_view(text)); }
    // The same, NaN where parse gives nothing (what reading a stored or typed number expects).
    static Decimal fromString(std::string_view text) noexcept;

    // Through the double's shortest round-trip text: 0.1 becomes exactly 0.1. NaN and infinities give NaN.
    static Decimal fromDouble(double value) noexcept;

    bool isNaN() const noexcept { return m_nan; }
    bool isZero() const noexcept { return !m_nan && m_significand == 0; }
    bool isNegative() const noexcept { return !m_nan && m_negative && m_significand != 0; }
    bool isInteger() const noexcept; // false for NaN
    Significand significand() const noexcept { return m_significand; }
    int exponent() const noexcept { return m_exponent; }
    int significantDigits() const noexcept; // digits of the significand, 1 for zero

    // Plain text: "-", digits and "." with no grouping and no exponent, as stored ("2.50", "1250",
    // "0.001"); "NaN" for NaN. Zero prints without a sign.
    std::string toStdString() const;
    QString toString() const;

    // The value when it is an integer within the int64 range; nothing otherwise (never wraps).
    std::optional<int64_t> toInt64() const noexcept;
    double toDouble() const noexcept; // nearest double; NaN for NaN

    // Rounded to `scale` fraction digits (negative scale rounds to tens, hundreds…), compacted. A value with
    // no digit below `scale` is only compacted.
    Decimal rounded(int scale, RoundingMode mode) const noexcept;
    // Trailing zeros dropped (250×10⁻² becomes 25×10⁻¹).
    Decimal compacted() const noexcept;

    Decimal operator-() const noexcept;
    Decimal abs() const noexcept;
    friend Decimal operator+(const Decimal& a, const Decimal& b) noexcept;
    friend Decimal operator-(const Decimal& a, const Decimal& b) noexcept;
    friend Decimal operator*(const Decimal& a, const Decimal& b) noexcept;
    friend Decimal operator/(const Decimal& a, const Decimal& b) noexcept;
    Decimal& operator+=(const Decimal& other) noexcept { return *this = *this + other; }
    Decimal& operator-=(const Decimal& other) noexcept { return *this = *this - other; }
    Decimal& operator*=(const Decimal& other) noexcept { return *this = *this * other; }
    Decimal& operator/=(const Decimal& other) noexcept { return *this = *this / other; }
    // × 10^power exactly where the range allows (used to scale money to minor units); NaN otherwise.
    Decimal scaledByPowerOfTen(int power) const noexcept;

    friend bool operator==(const Decimal& a, const Decimal& b) noexcept;
    friend std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept;

    // Equal values hash alike (1.5 and 1.50 included).
    size_t hash() const noexcept;

private:
    // Money arithmetic is hot, so the common case of + − × is inline below: significands of 64 bits, exponents
    // less than 19 apart and a result that needs compacting only. Everything else goes out of line.
    static constexpr uint64_t kPowersOfTen[20] = {1u,
                                                  10u,
                                                  100u,
                                                  1000u,
                                                  10000u,
                                                  100000u,
                                                  1000000u,
                                                  10000000u,
                                                  100000000u,
                                                  1000000000u,
                                                  10000000000u,
                                                  100000000000u,
                                                  1000000000000u,
                                                  10000000000000u,
                                                  100000000000000u,
                                                  1000000000000000u,
                                                  10000000000000000u,
                                                  100000000000000000u,
                                                  1000000000000000000u,
                                                  10000000000000000000u};
    static Decimal sum(const Decimal& a, const Decimal& b, bool negateB) noexcept;
    static Decimal sumGeneral(const Decimal& a, const Decimal& b, bool negateB) noexcept;
    static Decimal productGeneral(const Decimal& a, const Decimal& b) noexcept;
    // coefficient × 10^exponent as an arithmetic result: compacted, rounded and range-checked.
    static Decimal result(Significand coefficient, int exponent, bool negative) noexcept;
    static Decimal wideResult(Significand coefficient, int exponent, bool negative) noexcept;

    Significand m_significand = 0;
    int16_t m_exponent = 0;
    bool m_negative = false;
    bool m_nan = false;
};

inline Decimal Decimal::result(Significand coefficient, int exponent, bool negative) noexcept
{
    if (coefficient == 0)
        return Decimal();
    if ((coefficient >> 64) != 0 || exponent < kMinExponent || exponent > kMaxExponent) [[unlikely]]
        return wideResult(coefficient, exponent, negative);
    // A multiple of 10 times the inverse of 5 (mod 2⁶⁴) is its fifth, which is even; rotated right by one bit
    // that is its tenth. Any other value lands above max ÷ 10.
    uint64_t value = static_cast<uint64_t>(coefficient);
    for (uint64_t tenth;
         exponent < kMaxExponent && (tenth = std::rotr(value * 0xcccc'cccc'cccc'cccdu, 1)) <= UINT64_MAX / 10;
         ++exponent)
        value = tenth;
    Decimal d;
    d.m_significand = value;
    d.m_exponent = static_cast<int16_t>(exponent);
    d.m_negative = negative;
    return d;
}

inline Decimal Decimal::sum(const Decimal& a, const Decimal& b, bool negateB) noexcept
{
    const int gap = a.m_exponent - b.m_exponent;
    if (((a.m_significand | b.m_significand) >> 64) != 0 || a.m_nan || b.m_nan || gap >= 19 || gap <= -19) [[unlikely]]
        return sumGeneral(a, b, negateB);
    // Aligned, the larger significand is below 2⁶⁴ × 10¹⁸, so the sum fits 128 bits.
    Significand x = static_cast<uint64_t>(a.m_significand);
    Significand y = static_cast<uint64_t>(b.m_significand);
    int exponent;
    if (gap >= 0) {
        x *= kPowersOfTen[gap];
        exponent = b.m_exponent;
    } else {
        y *= kPowersOfTen[-gap];
        exponent = a.m_exponent;
    }
    const bool negativeB = b.m_negative != negateB;
    if (a.m_negative == negativeB)
        return result(x + y, exponent, negativeB);
    return x >= y ? result(x - y, exponent, a.m_negative) : result(y - x, exponent, negativeB);
}

inline Decimal operator+(const Decimal& a, const Decimal& b) noexcept
{
    return Decimal::sum(a, b, false);
}

inline Decimal operator-(const Decimal& a, const Decimal& b) noexcept
{
    return Decimal::sum(a, b, true);
}

inline Decimal operator*(const Decimal& a, const Decimal& b) noexcept
{
    if (((a.m_significand | b.m_significand) >> 64) != 0 || a.m_nan || b.m_nan) [[unlikely]]
        return Decimal::productGeneral(a, b);
    return Decimal::result(Decimal::Significand(static_cast<uint64_t>(a.m_significand)) *
                               static_cast<uint64_t>(b.m_significand),
                           a.m_exponent + b.m_exponent, a.m_negative != b.m_negative);
}

} // namespace quorvel

template <> struct std::hash<quorvel::Decimal> {
    size_t operator()(const quorvel::Decimal& d) const noexcept { return d.hash(); }
};
