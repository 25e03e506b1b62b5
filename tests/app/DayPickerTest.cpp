#include "DayPicker.h"

#include "../import_export/ScopedLocale.h"
#include "Alert.h"
#include "Calendar.h"
#include "ClockOverride.h"
#include "DayPickerCalendar.h"
#include "EventLoop.h"
#include "RenderCheck.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QToolButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Today is 14 December 2026 for every case: two-digit years read within 1946-12-14 and 2046-12-13.
Date midDecember2026()
{
    DateComponents components;
    components.year = 2026;
    components.month = 12;
    components.day = 14;
    components.hour = 12;
    return *Calendar::current().date(components);
}

// A window with a day picker showing 14 December 2026 and a button after it, the picker holding the keyboard.
struct PickerWindow {
    QWidget window;
    DayPicker* picker = new DayPicker;
    QPushButton* next = new QPushButton(QStringLiteral("Next"));

    PickerWindow()
    {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(picker);
        layout->addWidget(next);
        grabWindow(&window, QSize(320, 120));
        reset();
    }
    // 14 December 2026 again, no entry, the recordable years or a later first day, and the keyboard.
    void reset(std::optional<QDate> first = std::nullopt)
    {
        picker->discardTypedEntry();
        picker->clearMinimumDay();
        if (first)
            picker->setMinimumDate(*first);
        picker->setDate(QDate(2026, 12, 14));
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
        picker->setFocus();
    }
    // The alert the window shows, if any.
    Alert* alert() const
    {
        for (Alert* each : window.findChildren<Alert*>())
            if (each->isVisible())
                return each;
        return nullptr;
    }
    // The user answers the alert shown with the key, once it has the keyboard; false without one.
    bool answerAlert(Qt::Key key)
    {
        // (QWindow::isActive() holds for a window whose transient parent is active: ask the application.)
        Alert* shownAlert = alert();
        if (!shownAlert ||
            !spinUntil([&] { return QApplication::activeWindow() == shownAlert; }, std::chrono::seconds(2)))
            return false;
        QTest::keyClick(QApplication::focusWidget(), key);
        return alert() == nullptr;
    }
    // The user types over the whole text (Ctrl+A first).
    void typeOver(const QString& keys)
    {
        QTest::keyClick(picker, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(picker, keys);
    }
    // Whether the field holds the text and the window, as the screen has it, shows it (the window is shown
    // already, so one synchronous repaint brings the picture up to date).
    bool fieldShows(const QString& text)
    {
        QLineEdit* editor = picker->findChild<QLineEdit*>();
        if (editor->text() != text)
            return false;
        // Drawn without the selection that Return leaves, whose colours hide the thin strokes of some scripts' digits
        // from the match.
        editor->deselect();
        window.repaint();
        const QImage picture =
            window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        return showsText(picture, rectInWindow(picker, picker->rect()), text, picker->font());
    }
};

} // namespace

// Every text typed over the field, ended with Return and with Tab: the field takes exactly the day typed, with
// one dateChanged, or keeps its day and the text and says why in an alert that has the keyboard; it never
// shows a day nobody typed.
TEST(DayPicker, ATypedDayIsTakenAsTypedOrRefusedWithTheReason)
{
    const ClockOverride clock(midDecember2026());
    struct Case {
        const char* locale;
        const char* keys;
        std::optional<QDate> day; // taken; none: refused
        const char* shown;        // what the field shows afterwards
        const char* message;      // the alert's text when refused
        std::optional<QDate> first = std::nullopt;
    };
    const std::vector<Case> cases{
        {"en_US", "2/30/2026", std::nullopt, "2/30/2026", "“2/30/2026” is not a day: that month has only 28 days."},
        {"en_US", "4/31/2026", std::nullopt, "4/31/2026", "“4/31/2026” is not a day: that month has only 30 days."},
        {"en_US", "2/29/2025", std::nullopt, "2/29/2025", "“2/29/2025” is not a day: that month has only 28 days."},
        {"en_US", "13/5/2026", std::nullopt, "13/5/2026", "“13/5/2026” is not a day: there is no month 13."},
        {"en_US", "1/5/20020", std::nullopt, "1/5/20020", "“1/5/20020” is not a day: type the year with four digits."},
        {"en_US", "1/5/202", std::nullopt, "1/5/202", "“1/5/202” is not a day: type the year with four digits."},
        {"en_US", "1/5/2026/3/2026", std::nullopt, "1/5/2026/3/2026",
         "“1/5/2026/3/2026” is not a day. Type the month, day and year, as in 12/14/2026."},
        {"en_US", "1/5/2026", std::nullopt, "1/5/2026",
         "“1/5/2026” is before 12/1/2026, the first day this field takes.", QDate(2026, 12, 1)},
        {"en_US", "1/5/2026", QDate(2026, 1, 5), "1/5/2026", ""},
        {"en_US", "2/9", QDate(2026, 2, 9), "2/9/2026", ""},
        // Two-digit years as the short style reads them: within 80 years before and 20 after today.
        {"en_US", "1/5/26", QDate(2026, 1, 5), "1/5/2026", ""},
        {"en_US", "12/31/46", QDate(1946, 12, 31), "12/31/1946", ""},
        {"en_US", "1/5/46", QDate(2046, 1, 5), "1/5/2046", ""},
        {"de_DE", "30.02.2026", std::nullopt, "30.02.2026", "“30.02.2026” is not a day: that month has only 28 days."},
        {"de_DE", "5.1.20020", std::nullopt, "5.1.20020", "“5.1.20020” is not a day: type the year with four digits."},
        {"de_DE", "5.1.2026.3", std::nullopt, "5.1.2026.3",
         "“5.1.2026.3” is not a day. Type the day, month and year, as in 14.12.2026."},
        {"de_DE", "5.1.2026", std::nullopt, "5.1.2026",
         "“5.1.2026” is before 01.12.2026, the first day this field takes.", QDate(2026, 12, 1)},
        {"de_DE", "5.1.2026", QDate(2026, 1, 5), "05.01.2026", ""},
        {"de_DE", "5.1.26", QDate(2026, 1, 5), "05.01.2026", ""},
        // In the locale's calendar and digits: Buddhist years, or Gregorian ones where only those are near today; the
        // Persian calendar, whose year the field shows stands in for one not typed.
        {"th_TH", "2/1/2567", QDate(2024, 1, 2), "2/1/2567", ""},
        {"th_TH", "2/1/2024", QDate(2024, 1, 2), "2/1/2567", ""},
        {"fa_IR", "10/12", QDate(2027, 1, 2), "۱۴۰۵/۱۰/۱۲", ""},
        {"fa_IR", "1405/9/1", std::nullopt, "1405/9/1",
         "“1405/9/1” is before ۱۴۰۵/۹/۱۰, the first day this field takes.", QDate(2026, 12, 1)},
    };
    // One window per locale, made while the locale is the default one (the form of the field is fixed then).
    std::unique_ptr<test::ScopedLocale> locale;
    std::unique_ptr<PickerWindow> window;
    QString windowLocale;
    for (const Case& c : cases) {
        if (windowLocale != QLatin1String(c.locale)) {
            window.reset();
            locale.reset();
            windowLocale = QString::fromLatin1(c.locale);
            locale = std::make_unique<test::ScopedLocale>(c.locale);
            window = std::make_unique<PickerWindow>();
        }
        PickerWindow& shown = *window;
        for (const Qt::Key end : {Qt::Key_Return, Qt::Key_Tab}) {
            const std::string what =
                std::string(c.locale) + " " + c.keys + (end == Qt::Key_Return ? " Return" : " Tab");
            shown.reset(c.first);
            QSignalSpy changed(shown.picker, &QDateEdit::dateChanged);
            shown.typeOver(QString::fromUtf8(c.keys));
            if (end == Qt::Key_Return) {
                EXPECT_TRUE(shown.fieldShows(QString::fromUtf8(c.keys))) << what << ": not as typed while typing";
            }
            EXPECT_EQ(changed.count(), 0) << what << ": taken before the entry ended";
            QTest::keyClick(shown.picker, end);

            EXPECT_EQ(shown.picker->date(), c.day.value_or(QDate(2026, 12, 14))) << what;
            EXPECT_EQ(changed.count(), c.day ? 1 : 0) << what;
            EXPECT_TRUE(shown.fieldShows(QString::fromUtf8(c.shown)))
                << what << ": the field does not show " << c.shown;
            EXPECT_EQ(shown.picker->holdsRefusedEntry(), !c.day) << what;
            Alert* alert = shown.alert();
            if (c.day) {
                EXPECT_EQ(alert, nullptr) << what;
                if (end == Qt::Key_Tab) {
                    EXPECT_EQ(shown.window.focusWidget(), shown.next) << what << ": Tab did not move on";
                }
                continue;
            }
            ASSERT_NE(alert, nullptr) << what;
            EXPECT_EQ(alert->text(), QString::fromUtf8(c.message)) << what;
            // The keyboard answers the alert and comes back to the field, which still holds the refused text.
            EXPECT_TRUE(shown.answerAlert(Qt::Key_Escape)) << what << ": the alert does not have the keyboard";
            EXPECT_EQ(shown.window.focusWidget(), shown.picker) << what;
            EXPECT_TRUE(shown.picker->holdsRefusedEntry()) << what;
        }
    }
}

// A refused text stays until it is mended or given up; a click that takes the focus from the field ends before
// the field's alert blocks the window.
TEST(DayPicker, ARefusedTextIsMendedOrGivenUpAndAClickElsewhereStillLands)
{
    PickerWindow shown;
    QSignalSpy changed(shown.picker, &QDateEdit::dateChanged);
    QSignalSpy entries(shown.picker, &DayPicker::typedEntryChanged);
    shown.typeOver(QStringLiteral("2/30/2026"));
    QTest::keyClick(shown.picker, Qt::Key_Return);
    ASSERT_TRUE(shown.answerAlert(Qt::Key_Return));

    // Escape gives the text up: the day shows again, and nothing was announced.
    QTest::keyClick(shown.picker, Qt::Key_Escape);
    EXPECT_FALSE(shown.picker->hasTypedEntry());
    EXPECT_TRUE(shown.fieldShows(QStringLiteral("12/14/2026")));
    EXPECT_EQ(changed.count(), 0);

    // Mended: the refused text is selected, so the day typed next replaces it, and it is no longer refused.
    shown.typeOver(QStringLiteral("4/31/2026"));
    QTest::keyClick(shown.picker, Qt::Key_Return);
    ASSERT_TRUE(shown.answerAlert(Qt::Key_Return));
    ASSERT_TRUE(shown.picker->holdsRefusedEntry());
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown.window));
    QTest::keyClicks(shown.picker, QStringLiteral("4/30/2026"));
    EXPECT_FALSE(shown.picker->holdsRefusedEntry());
    QTest::keyClick(shown.picker, Qt::Key_Return);
    EXPECT_EQ(shown.picker->date(), QDate(2026, 4, 30));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_GT(entries.count(), 0);

    // A click on another control with an impossible day typed: the control is clicked, then the alert shows.
    int clicks = 0;
    QObject::connect(shown.next, &QPushButton::clicked, [&] { ++clicks; });
    shown.typeOver(QStringLiteral("2/29/2026"));
    QTest::mouseClick(shown.next, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    ASSERT_TRUE(spinUntil([&] { return shown.alert() != nullptr; }));
    EXPECT_EQ(shown.alert()->text(), "“2/29/2026” is not a day: that month has only 28 days.");
    EXPECT_EQ(shown.picker->date(), QDate(2026, 4, 30));
    EXPECT_EQ(changed.count(), 1);
}

namespace {

QToolButton* dayButton(const DayPickerCalendar* page, QDate day)
{
    for (QToolButton* button : page->findChildren<QToolButton*>())
        if (button->property("day").toDate() == day)
            return button;
    return nullptr;
}

} // namespace

// The arrow drops a page of the month of the locale's calendar that holds the field's day, with the day marked and
// only the days the field takes offered; a day clicked is the field's day at once, written in that calendar. F4 drops
// the page too, Page Down turns it a month of that calendar, Return takes the day marked.
TEST(DayPicker, ADayPickedFromThePageOfTheLocalesCalendarIsTakenAtOnce)
{
    const ClockOverride clock(midDecember2026());
    struct Case {
        const char* locale;
        const char* title; // of the page of 14 December 2026
        QDate picked;
        const char* number; // on its button
        const char* shown;  // in the field once picked
        const char* nextTitle;
        QDate monthLater;
    };
    const std::vector<Case> cases{
        {"en_US", "December 2026", QDate(2026, 12, 24), "24", "12/24/2026", "January 2027", QDate(2027, 1, 24)},
        {"th_TH", "ธันวาคม 2569", QDate(2026, 12, 24), "24", "24/12/2569", "มกราคม 2570", QDate(2027, 1, 24)},
        // 29 Azar 1405, then 29 Dey.
        {"fa_IR", "۱۴۰۵ آذر", QDate(2026, 12, 20), "۲۹", "۱۴۰۵/۹/۲۹", "۱۴۰۵ دی", QDate(2027, 1, 19)},
        // 11 Rajab 1448, then 11 Shaban.
        {"ar_SA", "رجب ١٤٤٨ هـ", QDate(2026, 12, 20), "١١", "١١\u200f/٧\u200f/١٤٤٨ هـ", "شعبان ١٤٤٨ هـ",
         QDate(2027, 1, 19)},
    };
    for (const Case& c : cases) {
        const test::ScopedLocale locale(c.locale);
        PickerWindow shown;
        shown.reset(QDate(2026, 12, 10));
        QSignalSpy changed(shown.picker, &QDateEdit::dateChanged);
        QTest::mouseClick(shown.picker, Qt::LeftButton, {},
                          QPoint(shown.picker->width() - 6, shown.picker->height() / 2));
        auto* page = shown.picker->findChild<DayPickerCalendar*>();
        ASSERT_TRUE(page && page->isVisible()) << c.locale;
        EXPECT_EQ(page->title().toStdString(), c.title) << c.locale;
        EXPECT_EQ(page->marked(), QDate(2026, 12, 14)) << c.locale;
        ASSERT_TRUE(dayButton(page, QDate(2026, 12, 9)) && dayButton(page, QDate(2026, 12, 10))) << c.locale;
        EXPECT_FALSE(dayButton(page, QDate(2026, 12, 9))->isEnabled()) << c.locale << ": a day before the first";
        EXPECT_TRUE(dayButton(page, QDate(2026, 12, 10))->isEnabled()) << c.locale;

        QToolButton* picked = dayButton(page, c.picked);
        ASSERT_NE(picked, nullptr) << c.locale;
        EXPECT_EQ(picked->text().toStdString(), c.number) << c.locale;
        QTest::mouseClick(picked, Qt::LeftButton);
        EXPECT_FALSE(page->isVisible()) << c.locale;
        EXPECT_EQ(shown.picker->date(), c.picked) << c.locale;
        EXPECT_EQ(changed.count(), 1) << c.locale;
        EXPECT_TRUE(shown.fieldShows(QString::fromUtf8(c.shown))) << c.locale << ": " << c.shown;

        ASSERT_TRUE(spinUntil([&] { return shown.picker->hasFocus(); })) << c.locale;
        QTest::keyClick(shown.picker, Qt::Key_F4);
        ASSERT_TRUE(page->isVisible()) << c.locale;
        QTest::keyClick(page, Qt::Key_PageDown);
        EXPECT_EQ(page->title().toStdString(), c.nextTitle) << c.locale;
        QTest::keyClick(page, Qt::Key_Return);
        EXPECT_EQ(shown.picker->date(), c.monthLater) << c.locale;
        EXPECT_EQ(changed.count(), 2) << c.locale;
    }
}
