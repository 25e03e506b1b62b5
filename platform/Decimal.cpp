#include "Decimal.h"

#include <QString>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>

namespace quorvel {

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;
using i128 = __int128;

constexpr int kMaxDigits = Decimal::kMaxDigits;
constexpr int kMinExponent = Decimal::kMinExponent;
constexpr int kMaxExponent = Decimal::kMaxExponent;

// The multiplication after the last entry wraps around harmlessly (unsigned).
constexpr std::array<u64, 20> kPow10x64 = [] {
    std::array<u64, 20> table{};
    u64 value = 1;
    for (auto& entry : table) {
        entry = value;
        value *= 10;
    }
    return table;
}();

constexpr std::array<u128, 39> kPow10x128 = [] {
    std::array<u128, 39> table{};
    u128 value = 1;
    for (auto& entry : table) {
        entry = value;
        value *= 10;
    }
    return table;
}();

constexpr u128 kLargestResult = kPow10x128[kMaxDigits] - 1; // 38 nines
constexpr u128 kMaxSignificand = ~u128(0);

// Inverse of an odd number modulo 2⁶⁴ or 2¹²⁸ (Newton's iteration doubles the good bits each step).
template <typename T> constexpr T inverseOf(T odd)
{
    T inverse = odd; // right to 3 bits
    for (int i = 0; i < 7; ++i)
        inverse *= T(2) - odd * inverse;
    return inverse;
}

// Divisibility by 10^k is divisibility by 2^k and by 5^k. A multiple of 10^k times the inverse of 5^k (mod 2^bits) is
// its quotient by 5^k, a multiple of 2^k, so rotating it right by k bits gives the quotient by 10^k; every other
// value lands above max ÷ 10^k. One multiplication tests and divides.
template <typename T> struct TenPowerDivisor {
    int k;
    T inverseOfFivePower;
    T limit; // max ÷ 10^k
};

template <typename T, size_t N> constexpr std::array<TenPowerDivisor<T>, N> makeDivisors(std::array<int, N> powers)
{
    std::array<TenPowerDivisor<T>, N> result{};
    for (size_t i = 0; i < N; ++i) {
        T five = 1, ten = 1;
        for (int j = 0; j < powers[i]; ++j) {
            five *= 5;
            ten *= 10;
        }
        result[i] = {powers[i], inverseOf<T>(five), T(~T(0)) / ten};
    }
    return result;
}

constexpr auto kDivisors64 = makeDivisors<u64>(std::array<int, 5>{16, 8, 4, 2, 1});
constexpr auto kDivisors128 = makeDivisors<u128>(std::array<int, 6>{32, 16, 8, 4, 2, 1});

template <typename T> inline T rotateRight(T value, int bits)
{
    return (value >> bits) | (value << (int(sizeof(T)) * 8 - bits));
}

// Removes up to `limit` trailing decimal zeros of a nonzero value, in steps of 2^i places; returns how many.
template <typename T, size_t N>
int stripZeros(T& value, int limit, const std::array<TenPowerDivisor<T>, N>& divisors) noexcept
{
    // Most values end in no zero at all: rule out the odd ones and those that are not multiples of 10 first.
    if ((value & 1) != 0 || limit <= 0 ||
        rotateRight<T>(value * divisors.back().inverseOfFivePower, 1) > divisors.back().limit)
        return 0;
    int removed = 0;
    for (const auto& d : divisors) {
        if (d.k > limit - removed)
            continue;
        const T quotient = rotateRight<T>(value * d.inverseOfFivePower, d.k);
        if (quotient <= d.limit) {
            value = quotient;
            removed += d.k;
        }
    }
    return removed;
}

int stripZeros(u128& value, int limit) noexcept
{
    if ((value >> 64) == 0) {
        u64 small = static_cast<u64>(value);
        const int removed = stripZeros(small, limit, kDivisors64);
        value = small;
        return removed;
    }
    return stripZeros(value, limit, kDivisors128);
}

// Decimal digits of a value, 0 for zero.
int digitCount(u64 value) noexcept
{
    if (value == 0)
        return 0;
    const int guess = (std::bit_width(value) * 1233) >> 12;
    return guess + (value >= kPow10x64[guess] ? 1 : 0);
}

int digitCount(u128 value) noexcept
{
    if ((value >> 64) == 0)
        return digitCount(static_cast<u64>(value));
    const int bits = 128 - std::countl_zero(static_cast<u64>(value >> 64));
    const int guess = (bits * 1233) >> 12;
    return guess + (value >= kPow10x128[guess] ? 1 : 0);
}

// (hi·2⁶⁴ + lo) ÷ divisor for hi < divisor, so that the quotient fits 64 bits.
inline u64 divideWide(u64 hi, u64 lo, u64 divisor, u64& remainder) noexcept
{
#if defined(__x86_64__)
    u64 quotient;
    asm("divq %[d]" : "=a"(quotient), "=d"(remainder) : [d] "rm"(divisor), "a"(lo), "d"(hi) : "cc");
    return quotient;
#else
    const u128 numerator = (u128(hi) << 64) | lo;
    remainder = static_cast<u64>(numerator % divisor);
    return static_cast<u64>(numerator / divisor);
#endif
}

// A 256-bit unsigned integer, wide enough for every exact intermediate: a product of two significands, or a
// significand aligned to another one 38 places further down.
struct U256 {
    u128 lo = 0;
    u128 hi = 0;

    constexpr U256() = default;
    constexpr U256(u128 low) : lo(low) {}
    constexpr U256(u128 high, u128 low) : lo(low), hi(high) {}

    bool isZero() const { return (lo | hi) == 0; }
    bool fits128() const { return hi == 0; }
    u64 limb(int i) const { return static_cast<u64>(i < 2 ? lo >> (64 * i) : hi >> (64 * (i - 2))); }

    friend bool operator==(const U256&, const U256&) = default;
    friend bool operator<(const U256& a, const U256& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; }
    friend bool operator>=(const U256& a, const U256& b) { return !(a < b); }
};

U256 fromLimbs(const u64* limbs)
{
    return U256((u128(limbs[3]) << 64) | limbs[2], (u128(limbs[1]) << 64) | limbs[0]);
}

U256 add(const U256& a, const U256& b)
{
    const u128 lo = a.lo + b.lo;
    return U256(a.hi + b.hi + (lo < a.lo ? 1 : 0), lo);
}

U256 subtract(const U256& a, const U256& b) // a ≥ b
{
    return U256(a.hi - b.hi - (a.lo < b.lo ? 1 : 0), a.lo - b.lo);
}

U256 multiply(u128 a, u128 b)
{
    const u64 a0 = static_cast<u64>(a), a1 = static_cast<u64>(a >> 64);
    const u64 b0 = static_cast<u64>(b), b1 = static_cast<u64>(b >> 64);
    const u128 p00 = u128(a0) * b0, p01 = u128(a0) * b1, p10 = u128(a1) * b0, p11 = u128(a1) * b1;
    const u128 middle = (p00 >> 64) + static_cast<u64>(p01) + static_cast<u64>(p10);
    return U256(p11 + (p01 >> 64) + (p10 >> 64) + (middle >> 64), (middle << 64) | static_cast<u64>(p00));
}

U256 multiply(const U256& a, u64 factor) // the product must fit
{
    u64 limbs[4];
    u64 carry = 0;
    for (int i = 0; i < 4; ++i) {
        const u128 product = u128(a.limb(i)) * factor + carry;
        limbs[i] = static_cast<u64>(product);
        carry = static_cast<u64>(product >> 64);
    }
    return fromLimbs(limbs);
}

U256 divide(const U256& a, u64 divisor, u64& remainder)
{
    u64 limbs[4];
    u64 rest = 0;
    for (int i = 3; i >= 0; --i)
        limbs[i] = divideWide(rest, a.limb(i), divisor, rest);
    remainder = rest;
    return fromLimbs(limbs);
}

U256 multiplyByPowerOfTen(U256 value, int power) // the product must fit
{
    for (; power >= 19; power -= 19)
        value = multiply(value, kPow10x64[19]);
    return power > 0 ? multiply(value, kPow10x64[power]) : value;
}

U256 divideByPowerOfTen(U256 value, int power) // truncating
{
    u64 ignored;
    for (; power >= 19; power -= 19)
        value = divide(value, kPow10x64[19], ignored);
    return power > 0 ? divide(value, kPow10x64[power], ignored) : value;
}

int digitCount(const U256& value)
{
    if (value.fits128())
        return digitCount(value.lo);
    // 10³⁸ < 2¹²⁸, so a value of more than 128 bits has at least 39 digits; count the rest by dividing.
    int digits = 38;
    U256 rest = divideByPowerOfTen(value, 38);
    while (!rest.fits128()) {
        rest = divideByPowerOfTen(rest, 19);
        digits += 19;
    }
    return digits + digitCount(rest.lo);
}

// Knuth's long division (TAOCP 4.3.1, algorithm D) of a 256-bit value by a divisor of more than 64 bits.
U256 divide(const U256& numerator, u128 divisor, u128& remainder)
{
    const u64 high = static_cast<u64>(divisor >> 64);
    if (high == 0) {
        u64 rest;
        const U256 quotient = divide(numerator, static_cast<u64>(divisor), rest);
        remainder = rest;
        return quotient;
    }
    const int shift = std::countl_zero(high);
    const u128 normalized = divisor << shift;
    const u64 v[2] = {static_cast<u64>(normalized), static_cast<u64>(normalized >> 64)};

    u64 u[5];
    for (int i = 0; i < 4; ++i)
        u[i] = numerator.limb(i);
    u[4] = shift == 0 ? 0 : u[3] >> (64 - shift);
    for (int i = 3; i > 0; --i)
        u[i] = shift == 0 ? u[i] : (u[i] << shift) | (u[i - 1] >> (64 - shift));
    u[0] <<= shift;

    u64 q[4] = {0, 0, 0, 0};
    for (int j = 2; j >= 0; --j) {
        const u128 top = (u128(u[j + 2]) << 64) | u[j + 1];
        u128 estimate = top / v[1];
        u128 rest = top - estimate * v[1];
        while ((estimate >> 64) != 0 || estimate * v[0] > ((rest << 64) | u[j])) {
            --estimate;
            rest += v[1];
            if ((rest >> 64) != 0)
                break;
        }
        i128 borrow = 0;
        i128 t = 0;
        for (int i = 0; i < 2; ++i) {
            const u128 product = estimate * v[i];
            t = i128(u[i + j]) - borrow - i128(static_cast<u64>(product));
            u[i + j] = static_cast<u64>(t);
            borrow = i128(product >> 64) - (t >> 64);
        }
        t = i128(u[j + 2]) - borrow;
        u[j + 2] = static_cast<u64>(t);
        if (t < 0) {
            --estimate;
            u64 carry = 0;
            for (int i = 0; i < 2; ++i) {
                const u128 sum = u128(u[i + j]) + v[i] + carry;
                u[i + j] = static_cast<u64>(sum);
                carry = static_cast<u64>(sum >> 64);
            }
            u[j + 2] += carry;
        }
        q[j] = static_cast<u64>(estimate);
    }
    remainder = ((u128(u[1]) << 64) | u[0]) >> shift;
    if (shift != 0)
        remainder |= u128(u[2]) << (128 - shift);
    return fromLimbs(q);
}

// Every result of arithmetic and rounding passes through here: `coefficient` × 10^`exponent` is rounded half away
// from zero to 38 digits and to no place below 10⁻¹²⁸, compacted if asked, and brought into the exponent range by
// appending zeros where a 38-digit significand allows; beyond that it is NaN. Digits below the last one of
// `coefficient` cannot change a rounding half away from zero, so callers may leave them out.
Decimal finish(const U256& coefficient, int64_t exponent, bool negative, bool compact) noexcept
{
    U256 value = coefficient;
    int64_t e = exponent;
    if (!value.isZero()) {
        const int digits = digitCount(value);
        const int64_t drop = std::max<int64_t>({digits - kMaxDigits, kMinExponent - e, 0});
        if (drop > digits) {
            value = U256();
            e += drop;
        } else if (drop > 0) {
            u64 roundingDigit;
            value = divide(divideByPowerOfTen(value, static_cast<int>(drop - 1)), 10, roundingDigit);
            if (roundingDigit >= 5)
                value = add(value, U256(1));
            e += drop;
            if (value == U256(kPow10x128[kMaxDigits])) {
                value = U256(kPow10x128[kMaxDigits - 1]);
                ++e;
            }
        }
    }
    u128 significand = value.lo;
    if (significand == 0) {
        const int zeroExponent = compact ? 0 : static_cast<int>(std::clamp<int64_t>(e, kMinExponent, kMaxExponent));
        return Decimal::fromParts(0, zeroExponent, false);
    }
    if (compact && e < kMaxExponent)
        e += stripZeros(significand, static_cast<int>(kMaxExponent - e));
    while (e > kMaxExponent && significand < kPow10x128[kMaxDigits - 1]) {
        significand *= 10;
        --e;
    }
    if (e > kMaxExponent)
        return Decimal::nan();
    return Decimal::fromParts(significand, static_cast<int>(e), negative);
}

} // namespace

// Results that the inline path leaves: a coefficient beyond 64 bits or an exponent out of range.
Decimal Decimal::wideResult(Significand coefficient, int exponent, bool negative) noexcept
{
    if (coefficient > kLargestResult || exponent < kMinExponent || exponent > kMaxExponent)
        return finish(U256(coefficient), exponent, negative, true);
    exponent += stripZeros(coefficient, kMaxExponent - exponent);
    return fromParts(coefficient, exponent, negative);
}

Decimal Decimal::greatestFiniteMagnitude() noexcept
{
    return fromParts(kMaxSignificand, kMaxExponent, false);
}

std::optional<Decimal> Decimal::parse(std::string_view text) noexcept
{
    const char* p = text.data();
    const char* const end = p + text.size();
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }

    // The first 38 significant digits, the 39th (which decides the rounding) and how many follow it.
    u64 small = 0;
    u128 large = 0;
    int significant = 0;
    int roundingDigit = 0;
    int64_t dropped = 0;
    bool droppedNonZero = false;
    int64_t fractionDigits = 0;
    bool anyDigit = false;
    bool point = false;
    for (; p != end; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') {
            anyDigit = true;
            fractionDigits += point ? 1 : 0;
            const int digit = c - '0';
            if (significant == 0 && digit == 0)
                continue;
            if (significant < 19) {
                small = small * 10 + digit;
            } else if (significant < kMaxDigits) {
                if (significant == 19)
                    large = small;
                large = large * 10 + digit;
            } else if (significant == kMaxDigits) {
                roundingDigit = digit;
            } else {
                ++dropped;
                droppedNonZero |= digit != 0;
                continue;
            }
            ++significant;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!anyDigit)
        return std::nullopt;

    int64_t written = 0;
    if (p != end) {
        if (*p != 'e' && *p != 'E')
            return std::nullopt;
        ++p;
        bool negativeExponent = false;
        if (p != end && (*p == '+' || *p == '-')) {
            negativeExponent = *p == '-';
            ++p;
        }
        if (p == end)
            return std::nullopt;
        for (; p != end; ++p) {
            if (*p < '0' || *p > '9')
                return std::nullopt;
            if (written < 1'000'000'000) // far beyond any range; saturate instead of overflowing
                written = written * 10 + (*p - '0');
        }
        if (negativeExponent)
            written = -written;
    }

    const int64_t exponent = written - fractionDigits + dropped;
    const u128 digits = significant <= 19 ? u128(small) : large;
    if (significant <= kMaxDigits && exponent >= kMinExponent && exponent <= kMaxExponent)
        return fromParts(digits, static_cast<int>(exponent), negative && digits != 0);

    U256 coefficient(digits);
    if (significant > kMaxDigits)
        coefficient = add(multiply(coefficient, 10), U256(u128(roundingDigit)));
    // A 39-digit significand that the 128 bits hold exactly (the largest finite value among them) is kept as
    // written rather than rounded, so that every value this type prints reads back unchanged.
    if (significant > kMaxDigits && !droppedNonZero && coefficient.hi == 0 && exponent >= kMinExponent &&
        exponent <= kMaxExponent)
        return fromParts(coefficient.lo, static_cast<int>(exponent), negative);
    const Decimal d = finish(coefficient, exponent, negative, false);
    if (d.isNaN())
        return std::nullopt;
    return d;
}

std::optional<Decimal> Decimal::parse(const QString& text)
{
    // Only ASCII can be valid; narrow it on the stack for the usual short texts.
    char buffer[128];
    std::string heap;
    char* out = buffer;
    if (text.size() > qsizetype(sizeof buffer)) {
        heap.resize(static_cast<size_t>(text.size()));
        out = heap.data();
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c > 0x7f)
            return std::nullopt;
        out[i] = static_cast<char>(c);
    }
    return parse(std::string_view(out, static_cast<size_t>(text.size())));
}

Decimal Decimal::fromString(std::string_view text) noexcept
{
    return parse(text).value_or(nan());
}

Decimal Decimal::fromDouble(double value) noexcept
{
    if (!std::isfinite(value))
        return nan();
    // Scientific form: the fixed form would print large integral doubles with all their exact digits.
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    if (error != std::errc())
        return nan();
    return fromString(std::string_view(buffer, static_cast<size_t>(end - buffer)));
}

bool Decimal::isInteger() const noexcept
{
    if (m_nan)
        return false;
    if (m_exponent >= 0 || m_significand == 0)
        return true;
    if (-m_exponent > kMaxDigits)
        return false; // a nonzero significand is below 10³⁹
    return m_significand % kPow10x128[-m_exponent] == 0;
}

int Decimal::significantDigits() const noexcept
{
    return std::max(1, digitCount(m_significand));
}

namespace {

// Writes the digits of a value (at least one) backwards ending at `end`; returns where they start.
char* writeDigits(u128 value, char* end)
{
    char* p = end;
    while ((value >> 64) != 0) {
        const u64 high = static_cast<u64>(value >> 64);
        u64 rest;
        const u64 quotientHigh = high / kPow10x64[19];
        u64 chunk;
        const u64 quotientLow = divideWide(high % kPow10x64[19], static_cast<u64>(value), kPow10x64[19], chunk);
        value = (u128(quotientHigh) << 64) | quotientLow;
        for (int i = 0; i < 19; ++i) {
            rest = chunk / 10;
            *--p = static_cast<char>('0' + (chunk - rest * 10));
            chunk = rest;
        }
    }
    u64 small = static_cast<u64>(value);
    do {
        *--p = static_cast<char>('0' + small % 10);
        small /= 10;
    } while (small != 0);
    return p;
}

} // namespace

std::string Decimal::toStdString() const
{
    if (m_nan)
        return "NaN";
    char digitBuffer[48];
    char* const digitsEnd = digitBuffer + sizeof digitBuffer;
    const char* digits = writeDigits(m_significand, digitsEnd);
    const int count = static_cast<int>(digitsEnd - digits);

    std::string text;
    const bool sign = m_negative && m_significand != 0;
    if (m_exponent >= 0) {
        const int zeros = m_significand == 0 ? 0 : m_exponent;
        text.reserve(static_cast<size_t>(sign + count + zeros));
        if (sign)
            text += '-';
        text.append(digits, static_cast<size_t>(count));
        text.append(static_cast<size_t>(zeros), '0');
        return text;
    }
    const int integerDigits = count + m_exponent;
    text.reserve(static_cast<size_t>(sign + std::max(integerDigits, 1) + 1 + -m_exponent));
    if (sign)
        text += '-';
    if (integerDigits > 0) {
        text.append(digits, static_cast<size_t>(integerDigits));
        text += '.';
        text.append(digits + integerDigits, static_cast<size_t>(count - integerDigits));
    } else {
        text += "0.";
        text.append(static_cast<size_t>(-integerDigits), '0');
        text.append(digits, static_cast<size_t>(count));
    }
    return text;
}

QString Decimal::toString() const
{
    return QString::fromLatin1(toStdString());
}

std::optional<int64_t> Decimal::toInt64() const noexcept
{
    if (m_nan)
        return std::nullopt;
    if (m_significand == 0)
        return 0;
    u128 magnitude = m_significand;
    if (m_exponent < 0) {
        if (-m_exponent > kMaxDigits || magnitude % kPow10x128[-m_exponent] != 0)
            return std::nullopt;
        magnitude /= kPow10x128[-m_exponent];
    } else if (m_exponent > 0) {
        if (m_exponent > 18 || magnitude > (u128(1) << 63) / kPow10x64[m_exponent])
            return std::nullopt;
        magnitude *= kPow10x64[m_exponent];
    }
    const u128 limit = m_negative ? u128(1) << 63 : (u128(1) << 63) - 1;
    if (magnitude > limit)
        return std::nullopt;
    const u64 bits = static_cast<u64>(magnitude);
    return static_cast<int64_t>(m_negative ? 0 - bits : bits);
}

double Decimal::toDouble() const noexcept
{
    if (m_nan)
        return std::numeric_limits<double>::quiet_NaN();
    // A significand and a power of ten that doubles hold exactly give the correctly rounded value in one
    // operation; the usual prices and amounts take this path.
    static constexpr double kExactPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (m_significand < (u128(1) << 53) && m_exponent >= -22 && m_exponent <= 22) {
        const double significand = static_cast<double>(static_cast<u64>(m_significand));
        const double magnitude =
            m_exponent < 0 ? significand / kExactPowers[-m_exponent] : significand * kExactPowers[m_exponent];
        return m_negative ? -magnitude : magnitude;
    }
    // Otherwise significand and exponent as "digits e exponent"; from_chars rounds correctly.
    char buffer[64];
    char* const digitsEnd = buffer + 48;
    char* p = writeDigits(m_significand, digitsEnd);
    if (m_negative)
        *--p = '-';
    char* end = digitsEnd;
    *end++ = 'e';
    end = std::to_chars(end, buffer + sizeof buffer, static_cast<int>(m_exponent)).ptr;
    double value = 0;
    std::from_chars(p, end, value);
    return value;
}

Decimal Decimal::rounded(int scale, RoundingMode mode) const noexcept
{
    if (m_nan)
        return *this;
    const int64_t target = -int64_t(scale);
    if (m_exponent >= target || m_significand == 0)
        return compacted();
    const int64_t drop = target - m_exponent;

    // magnitude = quotient·10^drop + remainder; the remainder against half of 10^drop decides.
    u128 quotient;
    int halfComparison; // sign of remainder − half
    bool exact;
    if ((m_significand >> 64) == 0 && drop < 19) {
        const u64 value = static_cast<u64>(m_significand);
        const u64 unit = kPow10x64[drop];
        const u64 q = value / unit;
        const u64 remainder = value - q * unit;
        const u64 half = unit / 2;
        quotient = q;
        halfComparison = remainder < half ? -1 : remainder > half ? 1 : 0;
        exact = remainder == 0;
    } else if (drop <= kMaxDigits) {
        const u128 unit = kPow10x128[drop];
        quotient = m_significand / unit;
        const u128 remainder = m_significand - quotient * unit;
        const u128 half = unit / 2;
        halfComparison = remainder < half ? -1 : remainder > half ? 1 : 0;
        exact = remainder == 0;
    } else {
        quotient = 0; // the whole significand is below half of 10^drop ≥ 5·10³⁸
        halfComparison = -1;
        exact = false;
    }

    // Nothing below the scale: the value stays as it is, even one whose 39 digits no rounded result could
    // carry.
    if (exact)
        return compacted();

    bool away = false;
    switch (mode) {
    case RoundingMode::halfEven:
        away = halfComparison > 0 || (halfComparison == 0 && (quotient & 1) != 0);
        break;
    case RoundingMode::plain:
        away = halfComparison >= 0;
        break;
    case RoundingMode::down:
        away = m_negative;
        break;
    case RoundingMode::up:
        away = !m_negative;
        break;
    }
    quotient += away ? 1 : 0;
    if (quotient == 0)
        return Decimal();
    if (target > kMaxExponent + kMaxDigits)
        return nan();
    return result(quotient, static_cast<int>(target), m_negative);
}

Decimal Decimal::compacted() const noexcept
{
    if (m_nan)
        return *this;
    if (m_significand == 0)
        return Decimal();
    Decimal d = *this;
    d.m_exponent = static_cast<int16_t>(d.m_exponent + stripZeros(d.m_significand, kMaxExponent - d.m_exponent));
    return d;
}

Decimal Decimal::operator-() const noexcept
{
    Decimal d = *this;
    if (!m_nan)
        d.m_negative = !m_negative;
    return d;
}

Decimal Decimal::abs() const noexcept
{
    Decimal d = *this;
    d.m_negative = false;
    return d;
}

// Operands of any size and exponents any distance apart.
Decimal Decimal::sumGeneral(const Decimal& a, const Decimal& b, bool negateB) noexcept
{
    if (a.isNaN() || b.isNaN())
        return Decimal::nan();
    const bool negativeA = a.isNegative();
    const bool negativeB = b.isNegative() != negateB;
    if (b.significand() == 0)
        return result(a.significand(), a.exponent(), negativeA);
    if (a.significand() == 0)
        return result(b.significand(), b.exponent(), negativeB);

    // Order the operands so that `high` has the larger exponent.
    const bool aHigh = a.exponent() >= b.exponent();
    const u128 highSignificand = aHigh ? a.significand() : b.significand();
    const u128 lowSignificand = aHigh ? b.significand() : a.significand();
    const int highExponent = aHigh ? a.exponent() : b.exponent();
    const int lowExponent = aHigh ? b.exponent() : a.exponent();
    const bool negativeHigh = aHigh ? negativeA : negativeB;
    const bool negativeLow = aHigh ? negativeB : negativeA;
    const int gap = highExponent - lowExponent;

    const int highDigits = digitCount(highSignificand);
    if (highDigits + gap <= 77) {
        // Exact in 256 bits.
        const U256 h = multiplyByPowerOfTen(U256(highSignificand), gap);
        const U256 l(lowSignificand);
        if (negativeHigh == negativeLow)
            return finish(add(h, l), lowExponent, negativeHigh, true);
        return h >= l ? finish(subtract(h, l), lowExponent, negativeHigh, true)
                      : finish(subtract(l, h), lowExponent, negativeLow, true);
    }

    // The low operand lies wholly more than two places below the 38th digit of the result: scale the high one to
    // 41 digits and keep of the low one only what reaches that far, plus whether anything lies below.
    const int scale = 41 - highDigits;
    const U256 h = multiplyByPowerOfTen(U256(highSignificand), scale);
    const int shift = gap - scale; // ≥ 36
    u128 reaching = 0;
    bool below = lowSignificand != 0;
    if (shift <= kMaxDigits) {
        reaching = lowSignificand / kPow10x128[shift];
        below = lowSignificand % kPow10x128[shift] != 0;
    }
    const int64_t exponent = int64_t(highExponent) - scale;
    if (negativeHigh == negativeLow)
        return finish(add(h, U256(reaching)), exponent, negativeHigh, true);
    // h − reaching − fraction = (h − reaching − 1) + (1 − fraction); only the integer part matters for rounding.
    return finish(subtract(h, U256(reaching + (below ? 1 : 0))), exponent, negativeHigh, true);
}

Decimal Decimal::productGeneral(const Decimal& a, const Decimal& b) noexcept
{
    if (a.isNaN() || b.isNaN())
        return nan();
    return finish(multiply(a.significand(), b.significand()), a.exponent() + b.exponent(),
                  a.isNegative() != b.isNegative(), true);
}

Decimal operator/(const Decimal& a, const Decimal& b) noexcept
{
    if (a.m_nan || b.m_nan || b.m_significand == 0)
        return Decimal::nan();
    if (a.m_significand == 0)
        return Decimal();
    const bool negative = a.m_negative != b.m_negative;
    const int exponent = a.m_exponent - b.m_exponent;
    const u128 dividend = a.m_significand;
    const u128 divisor = b.m_significand;
    // An exact quotient usually ends in the zeros its dividend was scaled by: strip them in large steps.
    const auto exactQuotient = [](u128 quotient, int e, bool negative) {
        if (quotient <= kLargestResult && e >= kMinExponent && e < kMaxExponent)
            e += stripZeros(quotient, kMaxExponent - e);
        return Decimal::result(quotient, e, negative);
    };

    if (((dividend | divisor) >> 64) == 0 && divisor < kPow10x64[19]) {
        // Both fit 64 bits: two divisions of 128 by 64 bits give 38 digits. The first scales the dividend so that
        // the quotient has 19 or 20 digits (yet fits 64 bits), the second gives the rest; the remainder against
        // half the divisor then decides the rounding.
        const u64 n = static_cast<u64>(dividend), d = static_cast<u64>(divisor);
        int scale = 19 - digitCount(n) + digitCount(d); // 0…37; n × 10^scale < 10^38
        u128 scaled = u128(n) * kPow10x128[scale];
        if (static_cast<u64>(scaled >> 64) >= d) // the quotient would overflow 64 bits
            scaled = u128(n) * kPow10x128[--scale];
        u64 rest;
        const u64 high = divideWide(static_cast<u64>(scaled >> 64), static_cast<u64>(scaled), d, rest);
        int e = exponent - scale;
        if (rest == 0)
            return exactQuotient(high, e, negative);
        const int step = kMaxDigits - digitCount(high); // 18 or 19
        const u128 next = u128(rest) * kPow10x64[step];
        const u64 low = divideWide(static_cast<u64>(next >> 64), static_cast<u64>(next), d, rest);
        u128 quotient = u128(high) * kPow10x64[step] + low;
        e -= step;
        if (rest == 0)
            return exactQuotient(quotient, e, negative);
        if (e >= kMinExponent) { // else the rounding falls above the 38th digit: take the general path
            const u64 up = rest >= d - rest ? 1 : 0;
            quotient += up;
            // The last digit tells whether there is anything to compact (rarely).
            if ((low + up) % 10 != 0 && e <= kMaxExponent)
                return Decimal::fromParts(quotient, e, negative);
            return Decimal::result(quotient, e, negative);
        }
    } else if ((divisor >> 64) == 0) {
        // Long division by a 64-bit divisor, 19 digits at a time, until the quotient holds 38 digits or the
        // division comes out exact; the remainder against half the divisor then decides the rounding.
        const u64 d = static_cast<u64>(divisor);
        u64 rest;
        u128 quotient;
        if ((dividend >> 64) == 0) {
            const u64 n = static_cast<u64>(dividend);
            quotient = n / d;
            rest = n - static_cast<u64>(quotient) * d;
        } else {
            const u64 high = static_cast<u64>(dividend >> 64);
            const u64 quotientHigh = high / d;
            const u64 quotientLow = divideWide(high % d, static_cast<u64>(dividend), d, rest);
            quotient = (u128(quotientHigh) << 64) | quotientLow;
        }
        if (rest == 0)
            return exactQuotient(quotient, exponent, negative);
        int digits = digitCount(quotient);
        if (digits > kMaxDigits)
            return finish(U256(quotient), exponent, negative, true);
        int e = exponent;
        for (;;) {
            if (digits == kMaxDigits) {
                if (e < kMinExponent)
                    break; // the rounding falls above the 38th digit: take the general path
                quotient += rest >= d - rest ? 1 : 0;
                return Decimal::result(quotient, e, negative);
            }
            const int step = std::min(kMaxDigits - digits, 19);
            const u128 next = u128(rest) * kPow10x64[step];
            const u64 chunk = divideWide(static_cast<u64>(next >> 64), static_cast<u64>(next), d, rest);
            quotient = quotient * kPow10x64[step] + chunk;
            e -= step;
            if (rest == 0)
                return exactQuotient(quotient, e, negative);
            digits = digitCount(quotient);
        }
    }

    // General path: a quotient of at least 39 digits (truncated; see finish) in steps of at most 38 places, so that
    // each partial dividend fits 256 bits.
    const int places = 39 + digitCount(divisor) - digitCount(dividend);
    const int first = std::min(places, kMaxDigits);
    u128 remainder;
    U256 quotient = divide(multiply(dividend, kPow10x128[first]), divisor, remainder);
    for (int done = first; done < places;) {
        const int step = std::min(places - done, kMaxDigits);
        const U256 part = divide(multiply(remainder, kPow10x128[step]), divisor, remainder);
        quotient = add(multiplyByPowerOfTen(quotient, step), part);
        done += step;
    }
    return finish(quotient, int64_t(exponent) - places, negative, true);
}

Decimal Decimal::scaledByPowerOfTen(int power) const noexcept
{
    if (m_nan)
        return *this;
    int64_t e = int64_t(m_exponent) + power;
    u128 significand = m_significand;
    if (significand == 0)
        return fromParts(0, static_cast<int>(std::clamp<int64_t>(e, kMinExponent, kMaxExponent)), false);
    while (e > kMaxExponent && significand <= kMaxSignificand / 10) {
        significand *= 10;
        --e;
    }
    if (e < kMinExponent && kMinExponent - e <= kMaxDigits)
        e += stripZeros(significand, static_cast<int>(kMinExponent - e));
    if (e < kMinExponent || e > kMaxExponent)
        return nan();
    return fromParts(significand, static_cast<int>(e), m_negative);
}

namespace {

// Sign of |a| − |b| for nonzero significands.
int compareMagnitudes(u128 a, int exponentA, u128 b, int exponentB)
{
    if (exponentA == exponentB)
        return a < b ? -1 : a > b ? 1 : 0;
    const int digitsA = digitCount(a), digitsB = digitCount(b);
    const int adjustedA = exponentA + digitsA, adjustedB = exponentB + digitsB;
    if (adjustedA != adjustedB)
        return adjustedA < adjustedB ? -1 : 1;
    // Same leading position, so the exponents differ by at most 38.
    if (exponentA > exponentB) {
        const U256 scaled = multiply(a, kPow10x128[exponentA - exponentB]);
        return scaled < U256(b) ? -1 : scaled == U256(b) ? 0 : 1;
    }
    const U256 scaled = multiply(b, kPow10x128[exponentB - exponentA]);
    return U256(a) < scaled ? -1 : U256(a) == scaled ? 0 : 1;
}

int signOf(bool negative, u128 significand)
{
    return significand == 0 ? 0 : negative ? -1 : 1;
}

} // namespace

std::strong_ordering operator<=>(const Decimal& a, const Decimal& b) noexcept
{
    if (a.m_nan || b.m_nan)
        return b.m_nan <=> a.m_nan; // NaN below every number
    const int signA = signOf(a.m_negative, a.m_significand), signB = signOf(b.m_negative, b.m_significand);
    if (signA != signB || signA == 0)
        return signA <=> signB;
    const int magnitude = compareMagnitudes(a.m_significand, a.m_exponent, b.m_significand, b.m_exponent);
    return (signA < 0 ? -magnitude : magnitude) <=> 0;
}

bool operator==(const Decimal& a, const Decimal& b) noexcept
{
    if (a.m_exponent == b.m_exponent && a.m_nan == b.m_nan && !a.m_nan)
        return a.m_significand == b.m_significand && (a.m_negative == b.m_negative || a.m_significand == 0);
    return (a <=> b) == 0;
}

size_t Decimal::hash() const noexcept
{
    if (m_nan)
        return 0x7ff8'0000'0000'0001ull;
    if (m_significand == 0)
        return 0;
    const Decimal c = compacted();
    u64 h = static_cast<u64>(c.m_significand) * 0x9e37'79b9'7f4a'7c15ull;
    h ^= static_cast<u64>(c.m_significand >> 64) + 0x632b'e59b'd9b4'e019ull + (h << 6) + (h >> 2);
    h ^= (static_cast<u64>(static_cast<uint16_t>(c.m_exponent)) << 1 | (c.m_negative ? 1 : 0)) + (h << 6) + (h >> 2);
    h ^= h >> 31;
    h *= 0xbf58'476d'1ce4'e5b9ull;
    h ^= h >> 29;
    return static_cast<size_t>(h);
}

} // namespace quorvel
