/*
 * Checks that Date::now reads the innermost live ClockOverride, whether fixed or computed per
 * call, and reads the system clock again once every override is gone.
 */
#include "ClockOverride.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;

TEST(ClockOverride, NowReadsTheInnermostOverrideAndTheSystemClockOnceAllAreGone)
{
    const Date before = Date::now();
    {
        ClockOverride outer(Date(1'000'000));
        EXPECT_EQ(Date::now(), Date(1'000'000));
        {
            double seconds = 5;
            // The function runs on each now() call and increments before returning, so the two
            // reads give 6 then 7.
            ClockOverride inner([&seconds] { return Date(seconds += 1); });
            EXPECT_EQ(Date::now(), Date(6));
            EXPECT_EQ(Date::now(), Date(7));
        }
        EXPECT_EQ(Date::now(), Date(1'000'000));
    }
    const Date after = Date::now();
    EXPECT_GE(after, before);
    // Being within a minute of before shows the real clock is back.
    EXPECT_LT(std::abs(after.secondsSince(before)), 60.0);
}
