/*
 * Checks YearMonthDay. Normalizing carries out-of-range months and days into neighbouring units
 * through a calendar, and the day of an instant follows the calendar's zone. Ordering and hashing
 * agree with equality, and the description uses the short date style.
 */
#include "YearMonthDay.h"

#include <gtest/gtest.h>

#include <unordered_map>

using namespace quorvel;

namespace {

std::string text(const YearMonthDay& d)
{
    // Fields are unpadded, so 1 March 2024 prints as 2024-3-1.
    return std::to_string(d.year) + "-" + std::to_string(d.month) + "-" + std::to_string(d.day);
}

} // namespace

TEST(YearMonthDay, NormalizingCarriesMonthsAndDays)
{
    const Calendar calendar(QStringLiteral("America/New_York"));
    struct Case {
        YearMonthDay given, expected;
    };
    // Day 0 is the last day of the month before, and negative days count further back. March with
    // day 2 - 29 = -27 lands 27 days before 29 February, on 2 February. 2023 has no 29 February,
    // so day 29 of its February rolls into March.
    for (const auto& c : std::vector<Case>{{{2024, 2, 30}, {2024, 3, 1}},
                                           {{2023, 2, 29}, {2023, 3, 1}},
                                           {{2024, 13, 1}, {2025, 1, 1}},
                                           {{2024, 3, 0}, {2024, 2, 29}},
                                           {{2024, 1, -1}, {2023, 12, 30}},
                                           {{2024, 3, 2 - 29}, {2024, 2, 2}},
                                           {{2024 - 1, 2, 29}, {2023, 3, 1}},
                                           {{2024, 0, 1}, {2023, 12, 1}}})
        EXPECT_EQ(text(YearMonthDay::normalizing(c.given.year, c.given.month, c.given.day, calendar)), text(c.expected))
            << text(c.given);
    // Fields no calendar can hold fall back to the distant past: 1 January of year 1 at UTC.
    EXPECT_EQ(text(YearMonthDay::normalizing(int64_t(1) << 40, 1, 1, Calendar::utc())), "1-1-1");
}

TEST(YearMonthDay, DayOfAnInstantDependsOnTheCalendarsZone)
{
    const Date instant(1710113400); // 2024-03-10 23:30 UTC
    // Etc/GMT+5 is five hours behind UTC and Etc/GMT-9 nine ahead. So 23:30 UTC is 18:30 on the
    // 10th in the first and 08:30 on the 11th in the second.
    EXPECT_EQ(text(YearMonthDay(instant, Calendar(QStringLiteral("Etc/GMT+5")))), "2024-3-10");
    EXPECT_EQ(text(YearMonthDay(instant, Calendar(QStringLiteral("Etc/GMT-9")))), "2024-3-11");
}

TEST(YearMonthDay, OrderingIsLexicographicAndAgreesWithEquality)
{
    const YearMonthDay a{2023, 12, 31}, b{2024, 1, 1}, c{2024, 1, 31}, d{2024, 2, 1};
    EXPECT_LT(a, b);
    EXPECT_LT(c, d);
    EXPECT_GT(d, c);
    EXPECT_LE(a, a);
    EXPECT_GE(a, a);
    EXPECT_FALSE(a < a);
    EXPECT_NE(a, b);

    std::unordered_map<YearMonthDay, int> byDay;
    byDay[YearMonthDay{2024, 2, 29}] = 1;
    // March 0 normalizes to 29 February, so this increments the existing key rather than adding
    // one.
    byDay[YearMonthDay::normalizing(2024, 3, 0, Calendar())] += 1;
    EXPECT_EQ(byDay.size(), 1u);
    EXPECT_EQ(byDay[YearMonthDay(2024, 2, 29)], 2);
    EXPECT_EQ(std::hash<YearMonthDay>()({2024, 2, 29}), std::hash<YearMonthDay>()({2024, 2, 29}));
    // Swapping month and day must change the hash.
    EXPECT_NE(std::hash<YearMonthDay>()({2024, 2, 29}), std::hash<YearMonthDay>()({2024, 29, 2}));
}

TEST(YearMonthDay, DescriptionIsTheShortDateStyle)
{
    EXPECT_EQ(YearMonthDay(2024, 2, 29).description(), "2/29/24");
    // Out-of-range fields read as the day they designate.
    EXPECT_EQ(YearMonthDay(2024, 3, 0).description(), "2/29/24");
}
