// Differential test of Decimal against Python's decimal module: decimal_oracle.py generates seeded random cases with
// the results Python gives (38 digits, half away from zero, our exponent range) and this test compares ours.
#include "Decimal.h"

#include <QByteArray>
#include <QProcess>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using quorvel::Decimal;

namespace {

constexpr int kSeed = 20240611;
constexpr int kCases = 240000;

// Splits a case line at single spaces and keeps empty fields between doubled spaces. Because the
// loop runs while start <= size, a trailing space yields a final empty field and an empty line
// yields one empty field, so f[0] always exists for the caller. For example, "A 1e0 2e0 3e0" gives
// four fields.
std::vector<std::string_view> fields(std::string_view line)
{
    std::vector<std::string_view> result;
    size_t start = 0;
    while (start <= line.size()) {
        const size_t end = std::min(line.find(' ', start), line.size());
        result.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    return result;
}

// "[-]digits e exponent", meaning exactly significand × 10^exponent (up to 2^128 − 1, beyond what parse keeps).
std::optional<Decimal> operand(std::string_view text)
{
    // A leading minus is stripped first. The digits before 'e' must then be non-empty (e == 0 is
    // rejected) and plain decimal, otherwise the case counts as not understood.
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const size_t e = text.find('e');
    if (e == std::string_view::npos || e == 0)
        return std::nullopt;
    Decimal::Significand significand = 0;
    for (char c : text.substr(0, e)) {
        if (c < '0' || c > '9')
            return std::nullopt;
        // Builds the significand digit by digit. For example, "125e-2" becomes 125 with exponent
        // -2, so fromParts gets the exact value 1.25 without going through parse and its 38-digit
        // rounding.
        significand = significand * 10 + static_cast<unsigned>(c - '0');
    }
    // atoi reads the text after 'e'. An empty or non-numeric exponent reads as 0 instead of
    // failing.
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    return Decimal::fromParts(significand, exponent, negative);
}

// Maps the oracle's names for rounding modes to RoundingMode. An unknown name makes the R case not
// understood.
std::optional<Decimal::RoundingMode> mode(std::string_view name)
{
    if (name == "halfEven")
        return Decimal::RoundingMode::halfEven;
    if (name == "plain")
        return Decimal::RoundingMode::plain;
    if (name == "down")
        return Decimal::RoundingMode::down;
    if (name == "up")
        return Decimal::RoundingMode::up;
    return std::nullopt;
}

// %a prints the double's exact binary value as a hexadecimal float, so a mismatch report shows
// precisely which double was produced.
std::string hexDouble(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%a", value);
    return buffer;
}

// Our answer to a case line, or nothing when the line is not understood.
std::optional<std::string> evaluate(const std::vector<std::string_view>& f)
{
    // The caller compares the answer with f.back(), so every field count here includes the
    // expected result. P has text and result; A, S, M, D and C have two operands and a result; R
    // has operand, scale, mode and result.
    const std::string_view kind = f[0];
    if (kind == "P" && f.size() == 3) {
        const auto d = Decimal::parse(f[1]);
        // Text that parse rejects is answered with "!". That matches a case line whose expected
        // field is "!".
        return d ? d->toStdString() : "!";
    }
    if ((kind == "A" || kind == "S" || kind == "M" || kind == "D" || kind == "C") && f.size() == 4) {
        const auto x = operand(f[1]), y = operand(f[2]);
        if (!x || !y)
            return std::nullopt;
        if (kind == "A")
            return (*x + *y).toStdString();
        if (kind == "S")
            return (*x - *y).toStdString();
        if (kind == "M")
            return (*x * *y).toStdString();
        if (kind == "D")
            return (*x / *y).toStdString();
        // C cases answer -1, 0 or 1 from the three-way comparison. Equality and hash are checked
        // against it first, and any disagreement surfaces as a mismatch carrying that message.
        const auto order = *x <=> *y;
        const int sign = order < 0 ? -1 : order > 0 ? 1 : 0;
        // Equality and hashing must agree with the ordering.
        if ((*x == *y) != (sign == 0) || (sign == 0 && x->hash() != y->hash()))
            return "inconsistent ==, <=> or hash";
        return std::to_string(sign);
    }
    if (kind == "R" && f.size() == 5) {
        const auto x = operand(f[1]);
        const auto m = mode(f[3]);
        if (!x || !m)
            return std::nullopt;
        return x->rounded(std::atoi(std::string(f[2]).c_str()), *m).toStdString();
    }
    if (kind == "I" && f.size() == 3) {
        const auto x = operand(f[1]);
        if (!x)
            return std::nullopt;
        // toInt64 gives nothing for a non-integer or out-of-range value, and that case is answered
        // with "!".
        const auto value = x->toInt64();
        return value ? std::to_string(*value) : "!";
    }
    if (kind == "F" && f.size() == 3)
        return Decimal::fromDouble(std::strtod(std::string(f[1]).c_str(), nullptr)).compacted().toStdString();
    if (kind == "T" && f.size() == 3) {
        const auto x = operand(f[1]);
        if (!x)
            return std::nullopt;
        const double expected = std::strtod(std::string(f[2]).c_str(), nullptr);
        const double ours = x->toDouble();
        // T cases compare doubles by value. On a match the expected text is echoed so it equals
        // f.back(); on a miss the answer is ours in %a form for the report.
        return ours == expected ? std::string(f[2]) : hexDouble(ours);
    }
    return std::nullopt;
}

} // namespace

TEST(DecimalOracle, AgreesWithPythonDecimalOnRandomCases)
{
    // QUORVEL_PYTHON names the interpreter to run. When it is unset or empty, python3 from the
    // PATH is started.
    const QByteArray interpreter = qgetenv("QUORVEL_PYTHON");
    QProcess python;
    python.setProcessChannelMode(QProcess::SeparateChannels);
    // The script receives the fixed seed and the case count as its two arguments.
    python.start(interpreter.isEmpty() ? QStringLiteral("python3") : QString::fromLocal8Bit(interpreter),
                 {QStringLiteral(QUORVEL_SOURCE_DIR "/tests/platform/decimal_oracle.py"), QString::number(kSeed),
                  QString::number(kCases)});
    ASSERT_TRUE(python.waitForStarted(30000)) << "cannot start the Python interpreter (set QUORVEL_PYTHON)";
    // Output is read only after the process has ended. The three-minute limit covers generating
    // every case.
    ASSERT_TRUE(python.waitForFinished(180000)) << "the oracle did not finish";
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QByteArray output = python.readAllStandardOutput();

    std::map<std::string, int> casesByKind;
    int cases = 0;
    int mismatches = 0;
    std::ostringstream report;
    const std::string_view all(output.constData(), static_cast<size_t>(output.size()));
    // Walks the output line by line. A last line without a newline is still taken because end is
    // clamped to the size, and a final newline moves start past the end without producing an empty
    // case.
    for (size_t start = 0; start < all.size();) {
        const size_t end = std::min(all.find('\n', start), all.size());
        const std::string_view line = all.substr(start, end - start);
        start = end + 1;
        const auto f = fields(line);
        const auto ours = evaluate(f);
        ++cases;
        // Counts are kept per kind so the checks at the end can require that every kind was
        // exercised.
        ++casesByKind[std::string(f[0])];
        if (ours && *ours == f.back())
            continue;
        // Every mismatch is counted, but only the first 20 are written to the report.
        if (++mismatches <= 20)
            report << "  " << line << "\n    ours: " << ours.value_or("(case not understood)") << "\n";
    }

    EXPECT_EQ(mismatches, 0) << mismatches << " of " << cases << " cases differ; the first ones:\n" << report.str();
    // Guards against an oracle that exits with 0 but prints too few lines, which would otherwise
    // pass with zero mismatches.
    EXPECT_GE(cases, 200000);
    for (const char* kind : {"P", "A", "S", "M", "D", "C", "R", "I", "F", "T"})
        EXPECT_GT(casesByKind[kind], 1000) << "too few cases of kind " << kind;
}
