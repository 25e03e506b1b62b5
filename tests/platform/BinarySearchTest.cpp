#include "BinarySearch.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>
#include <span>
#include <vector>

using namespace quorvel;

namespace {

// Settlement-like values: the predicate asks for the first element not below a bound.
std::optional<std::size_t> firstNotBelow(const std::vector<int>& values, int bound)
{
    return binarySearchFirstIndex(values, [bound](int value) { return value >= bound; });
}

} // namespace

TEST(BinarySearch, FindsTheFirstPositionWherePredicateHolds)
{
    struct Case {
        std::vector<int> values;
        int bound;
        std::optional<std::size_t> expected;
    };
    const std::vector<Case> cases{
        {{}, 0, std::nullopt},              // empty: none
        {{1, 2, 3}, 4, std::nullopt},       // false at the end: none
        {{5}, 5, 0},                        // one element that holds
        {{5}, 6, std::nullopt},             // one element that does not
        {{1, 2, 3}, 0, 0},                  // true everywhere: the first position
        {{1, 2, 3}, 3, 2},                  // true only at the end
        {{1, 3, 3, 3, 7, 9}, 3, 1},         // the first of equal elements
        {{1, 3, 3, 3, 7, 9}, 4, 4},         // between elements
        {{1, 2, 3, 4, 5, 6, 7, 8}, 6, 5},   // even count
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 2, 1} // odd count
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "bound " << c.bound << ", " << c.values.size() << " values");
        EXPECT_EQ(firstNotBelow(c.values, c.bound), c.expected);
    }
}

TEST(BinarySearch, TestsTheLastElementFirstAndStopsThereWhenItFails)
{
    const std::vector<int> values{1, 2, 3, 4, 5};
    std::vector<int> asked;
    const auto none = binarySearchFirstIndex(values, [&](int value) {
        asked.push_back(value);
        return value > 10;
    });
    EXPECT_EQ(none, std::nullopt);
    EXPECT_EQ(asked, std::vector<int>{5});

    asked.clear();
    const auto found = binarySearchFirstIndex(values, [&](int value) {
        asked.push_back(value);
        return value >= 2;
    });
    EXPECT_EQ(found, 1u);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), 5);
    // Halving [0, 5): middles 2, 1, 0.
    EXPECT_EQ(asked, (std::vector<int>{5, 3, 2, 1}));
}

TEST(BinarySearch, WorksOnAnyRandomAccessRange)
{
    const std::deque<double> deque{0.5, 1.5, 2.5};
    EXPECT_EQ(binarySearchFirstIndex(deque, [](double v) { return v > 1; }), 1u);

    const int array[] = {10, 20, 30, 40};
    EXPECT_EQ(binarySearchFirstIndex(std::span(array).subspan(1), [](int v) { return v >= 30; }), 1u);
}
