/*
 * Checks how DateFormatter turns a Date into text through a date style, a time style, a locale and
 * an explicit pattern. The day shown is the day in the formatter's calendar zone. Styles and
 * pattern replace each other in the order the setters are called, so each expectation depends on
 * the setter calls just before it.
 */
#include "DateFormatter.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;

TEST(DateFormatter, StylesInTheCalendarsZone)
{
    const Date instant(1710113400); // 2024-03-10 23:30 UTC
    DateFormatter newYork;
    EXPECT_EQ(newYork.stringFromDate(instant), "3/10/24");
    newYork.setDateStyle(DateFormatter::Style::mediumStyle);
    EXPECT_EQ(newYork.stringFromDate(instant), "Mar 10, 2024");

    DateFormatter tokyo(Calendar(QStringLiteral("Asia/Tokyo")));
    // In Tokyo, 23:30 UTC is already 08:30 the next morning, so the short date moves from the 10th
    // to the 11th.
    EXPECT_EQ(tokyo.stringFromDate(instant), "3/11/24");
    tokyo.setDateStyle(DateFormatter::Style::none);
    tokyo.setTimeStyle(DateFormatter::Style::shortStyle);
    // The space before AM is U+202F, a narrow no-break space, so the comparison is done on the
    // UTF-8 std::string.
    EXPECT_EQ(tokyo.stringFromDate(instant).toStdString(), "8:30\u202fAM");

    DateFormatter german;
    german.setLocale(QStringLiteral("de_DE"));
    german.setDateStyle(DateFormatter::Style::mediumStyle);
    EXPECT_EQ(german.stringFromDate(instant), "10.03.2024");

    german.setDateStyle(DateFormatter::Style::none);
    // With both styles set to none nothing is printed, and a NaN Date also prints as an empty
    // string.
    EXPECT_EQ(german.stringFromDate(instant), "");
    EXPECT_EQ(newYork.stringFromDate(Date(std::nan(""))), "");
}

TEST(DateFormatter, PatternReplacesTheStylesUntilAStyleIsSet)
{
    const Date instant(1735689000); // 2024-12-31 23:50 UTC: week-based year 2025 in New York
    DateFormatter formatter;
    formatter.setDateStyle(DateFormatter::Style::shortStyle);
    formatter.setDateFormat(QStringLiteral("yyyy-MM-dd"));
    EXPECT_EQ(formatter.stringFromDate(instant), "2024-12-31");
    formatter.setDateFormat(QStringLiteral("YYYY-MM-dd"));
    // Upper-case YYYY is the week-based year. The last day of December falls in the next year's
    // first week, so 2025 is printed beside the calendar month and day.
    EXPECT_EQ(formatter.stringFromDate(instant), "2025-12-31");
    formatter.setDateFormat(QStringLiteral("'on' d MMM"));
    EXPECT_EQ(formatter.stringFromDate(instant), "on 31 Dec");

    formatter.setDateFormat(QStringLiteral("dd.MM."));
    formatter.setDateStyle(DateFormatter::Style::shortStyle);
    // Setting a style after a pattern clears the pattern, so dateFormat() reads empty and the
    // short style applies again.
    EXPECT_EQ(formatter.dateFormat(), "");
    EXPECT_EQ(formatter.stringFromDate(instant), "12/31/24");
}
