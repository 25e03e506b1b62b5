// The days of a day field in the calendar and digits of the locale: every day the field writes reads back as the same
// day, and a day typed is read in the calendar the importer reads it in, or refused with the reason.
#include "LocaleCalendar.h"
#include "TypedDay.h"

#include "../import_export/ScopedLocale.h"
#include "FigureTexts.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

using namespace quorvel;

namespace {

const QDate kToday(2026, 12, 14);
const TypedDay::Bounds kRecordable{kToday, QDate(1000, 1, 1), QDate(9999, 12, 31)};

} // namespace

TEST(TypedDay, EveryDayTheFieldWritesReadsBackAsTheSameDay)
{
    const unsigned seed = std::random_device()();
    std::mt19937 random(seed);
    std::uniform_int_distribution<qint64> anyDay(QDate(1000, 1, 1).toJulianDay(), QDate(9999, 12, 31).toJulianDay());
    for (const char* locale : {"en_US", "de_DE", "ja_JP", "th_TH", "fa_IR", "ar_SA"}) {
        const test::ScopedLocale scoped(locale);
        const TypedDay days;
        std::vector<QDate> written{
            QDate(1000, 1, 1), QDate(9999, 12, 31), QDate(1582, 10, 15), QDate(1500, 6, 15), kToday,
            QDate(2024, 2, 29)};
        for (int i = 0; i < 40; ++i)
            written.push_back(QDate::fromJulianDay(anyDay(random)));
        for (const QDate& day : written) {
            const QString text = days.text(day);
            const TypedDay::Reading reading = days.read(text, kRecordable, kToday);
            EXPECT_EQ(reading.day, day) << locale << " " << text.toStdString() << " " << reading.refusal.toStdString()
                                        << " (seed " << seed << ")";
        }
    }
}

// Typed as a person types: Western digits or the locale's, the year of the locale's calendar or of the Gregorian one
// where only that one is near today, an era, the year left out; refused where no day of the calendar is named.
TEST(TypedDay, ADayTypedIsReadInTheCalendarThatPutsItNearToday)
{
    struct Case {
        const char* locale;
        const char* typed;
        std::optional<QDate> day; // none: refused
        const char* refusal = "";
    };
    const QDate january2nd(2024, 1, 2);
    const std::vector<Case> cases{
        {"en_US", "1/2/2024", january2nd},
        {"ja_JP", "2024/1/2", january2nd},
        {"th_TH", "2/1/2567", january2nd},
        {"th_TH", "2/1/2024", january2nd},
        {"th_TH", "2/1/2567 พ.ศ.", january2nd},
        {"th_TH", "5/1/26", QDate(1983, 1, 5)}, // as the short style reads two digits: Buddhist 2526
        {"th_TH", "31/2/2567", std::nullopt, "“31/2/2567” is not a day: that month has only 29 days."},
        {"th_TH", "20/6/1445", std::nullopt, "“20/6/1445” is before 1/1/1543 พ.ศ., the first day this field takes."},
        {"fa_IR", "1402/10/12", january2nd},
        {"fa_IR", "۱۴۰۲/۱۰/۱۲", january2nd},
        {"fa_IR", "2024/1/2", january2nd},
        {"fa_IR", "10/12", QDate(2027, 1, 2)}, // in the year shown, 1405
        {"fa_IR", "1402/12/30", std::nullopt, "“1402/12/30” is not a day: that month has only 29 days."},
        {"fa_IR", "1402/13/1", std::nullopt, "“1402/13/1” is not a day: there is no month 13."},
        {"ar_SA", "20/6/1445", january2nd},
        {"ar_SA", "٢٠/٦/١٤٤٥", january2nd},
        {"ar_SA", "30/6/1445", QDate(2024, 1, 12)},
        {"ar_SA", "30/7/1445", std::nullopt, "“30/7/1445” is not a day: that month has only 29 days."},
        {"ar_SA", "1/5/26", std::nullopt, "“1/5/26” is not a day: type the year with four digits."},
    };
    for (const Case& c : cases) {
        const test::ScopedLocale scoped(c.locale);
        const TypedDay days;
        const TypedDay::Reading reading = days.read(QString::fromUtf8(c.typed), kRecordable, kToday);
        EXPECT_EQ(reading.day, c.day) << c.locale << " " << c.typed;
        EXPECT_EQ(reading.refusal.toStdString(), c.refusal) << c.locale << " " << c.typed;
    }
}

// The field shows the short style with the whole year, in the locale's calendar and digits, as the export writes it.
TEST(TypedDay, DaysAreWrittenInTheLocalesCalendarAndDigits)
{
    struct Case {
        const char* locale;
        const char* written;
        const char* monthTitle;
    };
    for (const Case& c : std::vector<Case>{{"en_US", "1/2/2024", "January 2024"},
                                           {"ja_JP", "2024/01/02", "2024年1月"},
                                           {"th_TH", "2/1/2567", "มกราคม 2567"},
                                           {"fa_IR", "۱۴۰۲/۱۰/۱۲", "۱۴۰۲ دی"},
                                           {"ar_SA", "٢٠\u200f/٦\u200f/١٤٤٥ هـ", "جمادى الآخرة ١٤٤٥ هـ"}}) {
        const test::ScopedLocale scoped(c.locale);
        EXPECT_EQ(TypedDay().text(QDate(2024, 1, 2)).toStdString(), c.written) << c.locale;
        EXPECT_EQ(LocaleCalendar().monthTitle(QDate(2024, 1, 2)).toStdString(), c.monthTitle) << c.locale;
    }
}

// A statement's date in another calendar's years, typed into a day field, names no day but one the field writes as
// those very numbers: the field never takes "1405/08/13" under en_US for a day it would write otherwise.
TEST(TypedDay, AStatementsDateInAnotherCalendarsYearsIsADayOnlyAsTheFieldWritesIt)
{
    const auto numbers = [](const QString& text) {
        std::vector<int> found;
        int value = -1;
        for (const QChar c : text + u' ') {
            if (c.isDigit()) {
                value = std::max(value, 0) * 10 + c.digitValue();
            } else if (value >= 0) {
                found.push_back(value);
                value = -1;
            }
        }
        return found;
    };
    for (const test::FarYearText& c : test::farYearTexts()) {
        const test::ScopedLocale scoped(c.locale);
        const TypedDay days;
        const QString typed = QString::fromUtf8(c.date);
        const TypedDay::Reading reading = days.read(typed, kRecordable, kToday);
        if (!reading.day) {
            EXPECT_FALSE(reading.refusal.isEmpty()) << c.locale << " " << c.date;
            continue;
        }
        EXPECT_EQ(numbers(days.text(*reading.day)), numbers(typed))
            << c.locale << " " << c.date << " read as " << reading.day->toString(Qt::ISODate).toStdString();
    }
}
