#include "QueryDatesPicker.h"

#include "../import_export/ScopedLocale.h"

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;

namespace quorvel {
// Readable failure messages for days.
inline void PrintTo(const YearMonthDay& day, std::ostream* out)
{
    *out << day.year << '-' << day.month << '-' << day.day;
}
} // namespace quorvel

using Preset = QueryDatesPicker::Preset;
using PresetRange = QueryDatesPicker::PresetRange;

namespace {

Preset todayPreset(QuoteInterval interval = QuoteInterval::fiveMinutes, const char* title = "Today")
{
    return {title, [interval](const YearMonthDay& today, const Calendar&) {
                return PresetRange{today, today, interval};
            }};
}

Preset pastYearPreset()
{
    return {"Past year", [](const YearMonthDay& today, const Calendar& calendar) {
                return PresetRange{YearMonthDay::normalizing(today.year - 1, today.month, today.day, calendar), today,
                                   QuoteInterval::oneDay};
            }};
}

bool itemEnabled(const QueryDatesPicker& picker, int index)
{
    auto* model = qobject_cast<QStandardItemModel*>(picker.intervalPopUpButton()->model());
    return model->item(index)->isEnabled();
}

// Shows the picker's window and gives the day picker the keyboard, with its whole text selected as the user
// selects it (Ctrl+A).
void selectAllOf(QDateEdit* dayPicker)
{
    QWidget* window = dayPicker->window();
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    dayPicker->setFocus();
    QTest::keyClick(dayPicker, Qt::Key_A, Qt::ControlModifier);
}

// The user picks an item of a pop-up.
void choose(QComboBox* popUp, int index)
{
    popUp->setCurrentIndex(index);
    emit popUp->activated(index);
}

} // namespace

TEST(QueryDatesPicker, StartsAtTodayWithOneHourAndTheEndBoundedByToday)
{
    QueryDatesPicker picker;
    const YearMonthDay today = picker.today();
    EXPECT_EQ(picker.startDate(), today);
    EXPECT_EQ(picker.endDate(), today);
    EXPECT_EQ(picker.interval(), QuoteInterval::oneHour);
    EXPECT_EQ(picker.endDatePicker()->maximumDate(), QDate(today.year, today.month, today.day));
    ASSERT_EQ(picker.intervalPopUpButton()->count(), 11);
    EXPECT_EQ(picker.intervalPopUpButton()->itemText(5), "1 hour");
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE(itemEnabled(picker, i)) << i;
    EXPECT_TRUE(picker.presetPopUpButton()->isHidden());

    picker.setAllowsIntervalSelection(false);
    EXPECT_TRUE(picker.intervalPopUpButton()->isHidden());
    EXPECT_TRUE(picker.intervalMenuLabel()->isHidden());
}

TEST(QueryDatesPicker, PresetMenuHasATitleItemSeparatorsAndTheMatchingTitle)
{
    QueryDatesPicker picker;
    QSignalSpy triggered(&picker, &QueryDatesPicker::triggered);
    picker.setPresets({todayPreset(), QueryDatesPicker::separatorPreset(), pastYearPreset(),
                       todayPreset(QuoteInterval::oneDay, "Today daily")});
    QComboBox* popUp = picker.presetPopUpButton();
    EXPECT_FALSE(popUp->isHidden());
    ASSERT_EQ(popUp->count(), 5);
    EXPECT_EQ(popUp->itemText(1), "Today");
    EXPECT_EQ(popUp->itemData(2, Qt::AccessibleDescriptionRole).toString(), "separator");
    EXPECT_EQ(popUp->itemText(3), "Past year");
    // Both "Today" presets match; the first one names the range whatever the interval.
    EXPECT_EQ(popUp->itemText(0), "Today");
    EXPECT_EQ(triggered.count(), 0);

    choose(popUp, 3);
    EXPECT_EQ(popUp->itemText(0), "Past year");
    EXPECT_EQ(popUp->currentIndex(), 0);
    EXPECT_EQ(picker.interval(), QuoteInterval::oneDay);
    EXPECT_EQ(picker.startDate().year, picker.today().year - 1);
    EXPECT_EQ(triggered.count(), 1);

    // The user moves the start by hand.
    picker.startDatePicker()->setDate(picker.startDatePicker()->date().addDays(3));
    EXPECT_EQ(popUp->itemText(0), "Custom Range");
    EXPECT_EQ(triggered.count(), 2);

    // The title item applies nothing but still reports.
    choose(popUp, 0);
    EXPECT_EQ(popUp->itemText(0), "Custom Range");
    EXPECT_EQ(triggered.count(), 3);

    picker.setPresets({});
    EXPECT_TRUE(popUp->isHidden());
}

TEST(QueryDatesPicker, DaysStayWellFormedAndCodeChangesReportNothing)
{
    QueryDatesPicker picker;
    QSignalSpy triggered(&picker, &QueryDatesPicker::triggered);
    picker.setStartDate({2024, 3, 1});
    picker.setEndDate({2024, 3, 10});
    EXPECT_EQ(picker.startDate(), YearMonthDay(2024, 3, 1));

    // A start after the end raises the end with it.
    picker.setStartDate({2024, 3, 20});
    EXPECT_EQ(picker.endDate(), YearMonthDay(2024, 3, 20));
    // An end before the start is raised to the start; the start does not move.
    picker.setEndDate({2024, 3, 5});
    EXPECT_EQ(picker.startDate(), YearMonthDay(2024, 3, 20));
    EXPECT_EQ(picker.endDate(), YearMonthDay(2024, 3, 20));
    EXPECT_EQ(picker.startDatePicker()->maximumDate(), QDate(2024, 3, 20));

    picker.setMinimumDate(YearMonthDay(2024, 4, 1));
    EXPECT_EQ(picker.startDate(), YearMonthDay(2024, 4, 1));
    EXPECT_GE(picker.endDate(), picker.startDate());
    EXPECT_EQ(triggered.count(), 0);
}

TEST(QueryDatesPicker, DateRangeIsTheWholeOfTheDaysInThePickersCalendar)
{
    QueryDatesPicker picker;
    const Calendar newYork("America/New_York"), tokyo("Asia/Tokyo");
    picker.setCalendar(newYork);
    picker.setStartDate({2024, 3, 5});
    picker.setEndDate({2024, 3, 5});
    DateComponents day;
    day.year = 2024;
    day.month = 3;
    day.day = 5;
    const Date midnight = *newYork.date(day);
    EXPECT_EQ(picker.dateRange(), (DateRange{midnight, midnight.addingSeconds(86400)}));

    picker.setCalendar(tokyo);
    EXPECT_EQ(picker.startDate(), YearMonthDay(2024, 3, 5));
    EXPECT_EQ(picker.endDate(), YearMonthDay(2024, 3, 5));
    EXPECT_EQ(picker.dateRange().lowerBound, *tokyo.date(day));
}

TEST(QueryDatesPicker, IntervalFilterDisablesItemsAndMovesTheSelectionForward)
{
    QueryDatesPicker picker;
    picker.setStartDate({2020, 1, 6});
    picker.setEndDate({2020, 3, 6});
    picker.setInterval(QuoteInterval::fiveMinutes);

    std::unordered_set<QuoteInterval> allowed{QuoteInterval::oneDay, QuoteInterval::fiveDays, QuoteInterval::oneWeek,
                                              QuoteInterval::oneMonth, QuoteInterval::threeMonths};
    picker.setAvailableIntervalsFilter([&](const DateRange&) { return allowed; });
    picker.setEndDate({2020, 3, 9});
    EXPECT_EQ(picker.interval(), QuoteInterval::oneDay);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(itemEnabled(picker, i), i >= 6) << i;

    // Stepping wraps from the last item to the first.
    allowed = {QuoteInterval::oneMinute};
    picker.setInterval(QuoteInterval::oneMonth);
    picker.setEndDate({2020, 3, 10});
    EXPECT_EQ(picker.interval(), QuoteInterval::oneMinute);

    // Nothing allowed leaves items and selection alone; only ninety minutes (no item) moves nothing.
    for (const auto& set :
         {std::unordered_set<QuoteInterval>{}, std::unordered_set<QuoteInterval>{QuoteInterval::ninetyMinutes}}) {
        allowed = set;
        picker.setInterval(QuoteInterval::oneWeek);
        picker.setEndDate({2020, 3, 11});
        EXPECT_EQ(picker.interval(), QuoteInterval::oneWeek);
    }
    allowed = {};
    picker.setEndDate({2020, 3, 12});
    EXPECT_FALSE(itemEnabled(picker, 1)); // left as the last filter set them
}

// A day typed over a field is reported once, when the entry ends with Return or Tab, and not at all when the
// field refuses it (the field's own tests tell the refusals).
TEST(QueryDatesPicker, ATypedDayIsReportedOnceWhenTheEntryEnds)
{
    struct Case {
        const char* what;
        bool startPicker;
        const char* keys;
        Qt::Key end;
        YearMonthDay day; // the picker's day afterwards
    };
    const std::vector<Case> cases{
        {"a whole day over the start", true, "1/5/2026", Qt::Key_Return, {2026, 1, 5}},
        {"a whole day over the end", false, "12/20/2026", Qt::Key_Tab, {2026, 12, 20}},
        {"the month and day only", true, "2/9", Qt::Key_Tab, {2026, 2, 9}},
        {"a year still short", true, "2/9/202", Qt::Key_Return, {2026, 12, 14}},
        {"a start after the end", true, "12/24/2026", Qt::Key_Return, {2026, 12, 14}},
        {"a year before 1000", true, "1/5/0999", Qt::Key_Return, {2026, 12, 14}},
        {"a day that does not exist", true, "2/30/2026", Qt::Key_Tab, {2026, 12, 14}},
    };
    for (const Case& c : cases) {
        QueryDatesPicker picker;
        picker.setMaximumDate(std::nullopt);
        picker.setStartDate({2026, 12, 14});
        picker.setEndDate({2026, 12, 21});
        QSignalSpy triggered(&picker, &QueryDatesPicker::triggered);
        DayPicker* dayPicker = c.startPicker ? picker.startDatePicker() : picker.endDatePicker();
        selectAllOf(dayPicker);
        QTest::keyClicks(dayPicker, c.keys);
        EXPECT_EQ(triggered.count(), 0) << c.what;
        QTest::keyClick(dayPicker, c.end);
        EXPECT_EQ(c.startPicker ? picker.startDate() : picker.endDate(), c.day) << c.what;
        const bool refused = c.day == YearMonthDay(2026, 12, 14);
        EXPECT_EQ(dayPicker->holdsRefusedEntry(), refused) << c.what;
        EXPECT_EQ(triggered.count(), refused ? 0 : 1) << c.what;
        EXPECT_LE(picker.startDate(), picker.endDate()) << c.what;
    }
}

TEST(QueryDatesPicker, ArrowKeysReportEachStepAndTheDaysStayInTheRecordableYears)
{
    QueryDatesPicker picker;
    picker.setMaximumDate(std::nullopt);
    picker.setStartDate({2026, 12, 14});
    picker.setEndDate({2026, 12, 21});
    QSignalSpy triggered(&picker, &QueryDatesPicker::triggered);
    selectAllOf(picker.endDatePicker()); // the whole text selected: the arrows step the day
    QTest::keyClick(picker.endDatePicker(), Qt::Key_Up);
    QTest::keyClick(picker.endDatePicker(), Qt::Key_Up);
    EXPECT_EQ(picker.endDate(), YearMonthDay(2026, 12, 23));
    EXPECT_EQ(triggered.count(), 2);

    // Without bounds of the pane's own, the pickers keep to the years 1000 to 9999.
    picker.setMinimumDate(std::nullopt);
    EXPECT_EQ(picker.startDatePicker()->minimumDate(), QDate(1000, 1, 1));
    EXPECT_EQ(picker.endDatePicker()->maximumDate(), QDate(9999, 12, 31));
    picker.setStartDate({20020, 1, 3});
    EXPECT_EQ(picker.startDate(), YearMonthDay(9999, 12, 31));
}

// A day is typed in the order and with the separators of the locale's short form; the day comes last in
// Japanese, first in German.
TEST(QueryDatesPicker, ATypedDayIsReadInTheLocalesOrder)
{
    struct Case {
        const char* locale;
        const char* keys;
        YearMonthDay day;
    };
    const std::vector<Case> cases{
        {"de_DE", "5.1.2026", {2026, 1, 5}},
        {"de_DE", "31.1.2026", {2026, 1, 31}},
        {"ja_JP", "2026/1/5", {2026, 1, 5}},
        {"ja_JP", "2026/11/30", {2026, 11, 30}},
    };
    for (const Case& c : cases) {
        const test::ScopedLocale scoped(c.locale);
        QueryDatesPicker picker;
        picker.setMaximumDate(std::nullopt);
        picker.setStartDate({2026, 12, 14});
        picker.setEndDate({2026, 12, 21});
        QSignalSpy triggered(&picker, &QueryDatesPicker::triggered);
        selectAllOf(picker.startDatePicker());
        QTest::keyClicks(picker.startDatePicker(), c.keys);
        QTest::keyClick(picker.startDatePicker(), Qt::Key_Return);
        EXPECT_EQ(picker.startDate(), c.day) << c.keys;
        EXPECT_EQ(triggered.count(), 1) << c.keys;
    }
}
