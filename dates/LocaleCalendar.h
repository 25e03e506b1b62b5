#pragma once

#include "Date.h"

#include <memory>

#include <unicode/ucal.h>

#include <QDate>
#include <QString>
#include <QStringList>

namespace quorvel {

// Days counted in the calendar of the process's default locale, the one its tables, exports and imports write days
// in (Buddhist years in th_TH, the Persian calendar in fa_IR, the Islamic one in ar_SA, the Gregorian one in en_US
// and ja_JP): where a day stands in it, days designated by its numbers, and the words a calendar page shows. A day is
// a plain day with no time zone: a QDate holding the year, month and day that the application's Calendar counts
// (Gregorian, Julian before October 1582), so days are stepped and weighed here rather than by QDate's arithmetic.
// Reads the default locale when made. One thread at a time.
class LocaleCalendar {
public:
    // A day's place in the calendar: its era, its year in that era, its month (from 1) and its day of the month.
    struct Day {
        int era = 0;
        int year = 0;
        int month = 0;
        int day = 0;

        friend bool operator==(const Day&, const Day&) = default;
    };

    LocaleCalendar();
    LocaleCalendar(const LocaleCalendar&) = delete;
    LocaleCalendar& operator=(const LocaleCalendar&) = delete;
    ~LocaleCalendar();

    // A day's midnight in UTC, and the day of an instant in UTC: how plain days pass through readers and writers of
    // instants that work in UTC.
    static Date midnight(QDate day);
    static QDate dayAt(Date instant);

    // Whether the calendar is the Gregorian one, whose days are QDate's.
    bool isGregorian() const;

    Day dayOf(QDate day) const;
    // The day the numbers designate in the era, months and days beyond their ranges carried over by the calendar's
    // rules (month 0 is the last month of the year before, day 0 the last day of the month before); invalid where the
    // calendar places none.
    QDate normalizing(const Day& day) const;
    // The day a number of days, months or years away in the calendar; months and years on the same day of the month
    // or, where that month is shorter, on its last.
    QDate addingDays(QDate day, int days) const;
    QDate addingMonths(QDate day, int months) const;
    QDate addingYears(QDate day, int years) const;
    // The first and last days of the day's year in the calendar.
    QDate firstOfYear(QDate day) const;
    QDate lastOfYear(QDate day) const;
    // The day's weekday (Qt's numbers: 1 is Monday, 7 Sunday).
    Qt::DayOfWeek weekday(QDate day) const;
    // The number of the calendar's months in a year (12, or 13 in the Hebrew calendar's leap years) and of days in the
    // day's month; the largest of either in any year or month.
    int daysInMonth(QDate day) const;
    int mostMonths() const;
    int mostDays() const;

    // Texts in the locale's words and digits: the number of the day's year ("2567", "۱۴۰۲"), its month and year as a
    // calendar page titles them ("มกราคม 2567"), its day of the month ("٢٠").
    QString yearText(QDate day) const;
    QString monthTitle(QDate day) const;
    QString dayNumber(QDate day) const;
    // The weekdays' short names, from the locale's first day of the week on, and that day (Qt's numbers: 1 is Monday,
    // 7 Sunday).
    QStringList weekdayNames() const;
    Qt::DayOfWeek firstDayOfWeek() const;

private:
    QDate adding(QDate day, UCalendarDateFields field, int amount) const;

    struct Icu;
    std::unique_ptr<Icu> m_icu;
};

} // namespace quorvel
