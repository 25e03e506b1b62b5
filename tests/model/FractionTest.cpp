/*
 * Tests that Fraction equality compares values rather than terms, including signs and zero, and
 * that its text is the numerator and denominator as given.
 */
#include "Fraction.h"

#include <gtest/gtest.h>

using namespace quorvel;

TEST(Fraction, EqualityComparesValueNotTerms)
{
    struct Case {
        Fraction a, b;
        bool equal;
    };
    // Values are compared exactly. 9007199254740993 is 2^53 + 1, which a double cannot tell apart
    // from 2^53, and 9007199254740993 / 3 is exactly 3002399751580331.
    for (const auto& c : std::vector<Case>{{{2, 1}, {4, 2}, true},
                                           {{2, 1}, {6, 3}, true},
                                           {{3, 2}, {2, 3}, false},
                                           {{1, 3}, {2, 6}, true},
                                           {{2, 3}, {4, 6}, true},
                                           {{-1, 2}, {1, -2}, true},
                                           {{-1, 2}, {1, 2}, false},
                                           {{0, 1}, {0, 5}, true},
                                           // Beyond a double's precision, not beyond a decimal's.
                                           {{9007199254740993, 1}, {9007199254740992, 1}, false},
                                           {{9007199254740993, 3}, {3002399751580331, 1}, true}})
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.description().toStdString() << " vs " << c.b.description().toStdString();
}

TEST(Fraction, DescriptionIsNumeratorSlashDenominator)
{
    EXPECT_EQ(Fraction(3, 2).description(), "3/2");
    EXPECT_EQ(Fraction(-1, 2).description(), "-1/2");
    // The description does not reduce, so 2/4 stays 2/4 even though it equals 1/2.
    EXPECT_EQ(Fraction(2, 4).description(), "2/4");
}
