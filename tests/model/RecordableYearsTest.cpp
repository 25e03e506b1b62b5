// Which instants are recordable does not depend on the zone that asks: whatever a zone's calendar shows as a
// day of the years 1000 to 9999 is recordable in every zone, and every zone's calendar puts whatever is
// recordable in the years 999 to 10000.
#include "RecordableYears.h"

#include "Calendar.h"

#include <unicode/strenum.h>
#include <unicode/timezone.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace quorvel;

namespace {

Date startOf(const Calendar& calendar, int64_t year, int64_t month, int64_t day)
{
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    return *calendar.date(components);
}

} // namespace

TEST(RecordableYears, EveryZoneTakesEveryDayOfTheYearsAndPutsTheBoundWithinAYearOfThem)
{
    const auto bounds = RecordableYears::instants();
    const Date lastRecordable = bounds.end.addingSeconds(-0.001);
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::StringEnumeration> zones(icu::TimeZone::createEnumeration(status));
    ASSERT_TRUE(U_SUCCESS(status));
    int count = 0;
    while (const icu::UnicodeString* id = zones->snext(status)) {
        std::string name;
        id->toUTF8String(name);
        const Calendar calendar(QString::fromStdString(name));
        ++count;
        // The first and the last instant of the years in this zone.
        EXPECT_TRUE(RecordableYears::contain(startOf(calendar, 1000, 1, 1))) << name;
        EXPECT_TRUE(RecordableYears::contain(startOf(calendar, 10000, 1, 1).addingSeconds(-0.001))) << name;
        // No more than a day beyond them.
        EXPECT_FALSE(RecordableYears::contain(startOf(calendar, 999, 12, 30))) << name;
        EXPECT_FALSE(RecordableYears::contain(startOf(calendar, 10000, 1, 3))) << name;
        // The years the stored year tables may then name.
        for (const Date edge : {bounds.start, lastRecordable}) {
            const auto year = calendar.components(edge).year;
            ASSERT_TRUE(year) << name;
            EXPECT_GE(*year, RecordableYears::firstInAnyZone) << name;
            EXPECT_LE(*year, RecordableYears::lastInAnyZone) << name;
        }
    }
    EXPECT_GT(count, 400);
}
