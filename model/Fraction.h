#pragma once

#include <cstdint>

#include <QString>

namespace quorvel {

// A ratio of two integers, kept as written (2/4 stays 2/4) so that a split reads as reported; equality
// compares the value (2/1 == 4/2), through 38-digit decimal quotients.
struct Fraction {
    int64_t numerator = 1;
    int64_t denominator = 1;

    friend bool operator==(const Fraction& a, const Fraction& b);
    QString description() const; // "2/1", "-3/4"
};

} // namespace quorvel
