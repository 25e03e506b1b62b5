#pragma once

#include "Calendar.h"
#include "Date.h"
#include "DateFormatter.h"

#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

namespace quorvel {

class DateTextFields;

// Reads dates written in a Unicode date pattern ("dd.MM.yyyy", "MMM d, yyyy"), leniently: any run of
// punctuation or spaces stands for the pattern's separators, numbers may have leading zeros or none ("1/2/2024" in
// "dd/MM/yyyy"), month names stand where "M" does, text after the date and a space or mark is passed over (letters
// or digits glued to a custom pattern's date are not: "15/03/2024xyz"). A pattern of the three letters
// "d", "M" and "y", once each and separated by single spaces ("y M d", as the importer guesses them), is
// an order of fields: the text's first three numbers and month names are taken in that order, however
// they are written (DateTextFields: any script's digits, "1月", "2022年1月3日", "3rd"). Or it reads the
// dates of one of the locale's own styles, as the locale's formatter of that style writes them. A pattern that
// DatePatternCheck refuses ("yyyy-mm-dd", whose "mm" is minutes) reads nothing. A text is read in another pattern or
// a style as the day it says only where that writes the day back as the same numbers, months and weekdays
// (DateTextFields::sameFields): "Fri, 2021-03-15" in "EEE, yyyy-MM-dd" is a Monday's date, and no day. A text that
// is no day of the pattern or style says what the pattern expected where (DatePatternFit: "2024-13-01" in
// "yyyy-MM-dd" has 13 where a month from 1 to 12 goes); one whose day is beyond its month's last says that.
//
// Days are read in the process's default locale. Where its calendar is not the Gregorian one (Buddhist years in
// th_TH, Persian in fa_IR), a text is read in the calendar of the era it names, if it names one (CalendarEras:
// "AP 1401-10-13", "3 ม.ค. พ.ศ. 2566"); else an ISO date (IsoDateConvention: "2022-01-03" where the pattern puts
// the year first) in whichever of the locale's calendar and the Gregorian one puts it nearer today, by itself
// ("2566-01-03" in th_TH is 3 January 2023, as is "2023-01-03": the two readings of one text are five centuries
// apart), one with a two-digit year in the Gregorian; else in the calendar chosen for the file (chooseCalendar), the
// locale's until one is chosen. The day is read at its start in the calendar's time zone. Without a pattern or style
// nothing reads. One thread at a time.
class LenientDateFormatter {
public:
    // What a text says.
    struct Reading {
        enum class Kind {
            none,          // empty, or not a date in the pattern
            date,          // a day of the calendar
            impossibleDay, // a day beyond the last of its month ("2021-02-30")
            // a day the pattern writes as other numbers, months or weekdays than the text's ("Fri, 2021-03-15"
            // read as the Monday it names with "EEE, yyyy-MM-dd")
            writtenOtherwise,
            // a text whose numbers or names do not stand as the pattern expects ("2024-13-01", "24-01-05" or
            // "15/03/2024xyz" in "yyyy-MM-dd")
            notOfFormat,
        };
        Kind kind = Kind::none;
        // date and writtenOtherwise: the day's start; impossibleDay and notOfFormat: the start of the day the numbers
        // carry over to (2021-02-30 carries over to 2 March), which still tells the year the text meant.
        Date date;
        // Whether the text, naming no era, was read in the one of the locale's calendar and the Gregorian that is
        // nearer today: the calendar chosen for the file, or for an ISO date the one nearer for the text itself.
        // False where the locale's calendar is the Gregorian one.
        bool calendarChosen = false;
        // writtenOtherwise: the text the pattern writes for the day.
        QString writtenBack;
        // notOfFormat, and none where a custom pattern or a style reads no day: what the pattern expects where the
        // text gives something else ("a month from 1 to 12"), and what the text holds there ("13"; empty where the
        // text ends). Empty where the text has what the pattern expects and still reads no day.
        QString expected{};
        QString found{};
        // impossibleDay: the day of the month the text gives, its month and year ("February 2024") and the days of
        // that month.
        int day = 0;
        QString month{};
        int daysInMonth = 0;
    };

    explicit LenientDateFormatter(Calendar calendar = Calendar::current());
    LenientDateFormatter(const LenientDateFormatter&) = delete;
    LenientDateFormatter& operator=(const LenientDateFormatter&) = delete;
    ~LenientDateFormatter();

    const Calendar& calendar() const { return m_calendar; }

    // The pattern set, or the pattern of the style set; empty until either is set.
    QString dateFormat() const { return m_dateFormat; }
    void setDateFormat(const QString& pattern);
    // The locale's style set, if one is in force instead of a pattern.
    std::optional<DateFormatter::Style> dateStyle() const { return m_dateStyle; }
    void setDateStyle(DateFormatter::Style style);

    // Whether texts that name no era and are no ISO date are read in the Gregorian calendar rather than the
    // locale's; false until set or chosen. The same where the locale's calendar is the Gregorian one.
    bool readsGregorian() const { return m_readsGregorian; }
    void setReadsGregorian(bool gregorian) { m_readsGregorian = gregorian; }
    // Reads the file's texts that name no era and are no ISO date in the one calendar, of the locale's and the
    // Gregorian, that reads more of the samples among them and puts them nearer `today` on average (the
    // locale's when both do as well): "5/1/66" in th_TH is 5 January 2023 in the Buddhist calendar, "5/1/23" in
    // the Gregorian one, as its Buddhist reading, 1980, is farther. ISO dates are read nearer `today` from now on.
    // Nothing changes where the locale's calendar is the Gregorian one. Set the pattern or style first.
    void chooseCalendar(const QStringList& samples, Date today);

    Reading read(const QString& text) const;
    // The start of the day the text names; nothing for empty text, text that does not read, or a day that
    // does not exist.
    std::optional<Date> dateFromString(const QString& text) const;

    // Whether the pattern is an order of fields (see above).
    static bool isFieldOrder(const QString& pattern);

private:
    struct Icu;

    Reading readIn(const QString& text, bool gregorian) const;
    // The text read in the calendar given; `chosen` as Reading::calendarChosen.
    Reading readInCalendar(const QString& text, bool gregorian, bool chosen) const;
    bool isIsoDate(const QString& text) const;

    Calendar m_calendar;
    QString m_dateFormat;
    std::optional<DateFormatter::Style> m_dateStyle;
    bool m_readsGregorian = false;
    Date m_today = Date::now();               // nearer which ISO dates are read
    std::unique_ptr<Icu> m_icu;               // null without a usable pattern
    std::unique_ptr<DateTextFields> m_fields; // for an order of fields
    std::unique_ptr<DateTextFields> m_texts;  // to compare a text with the one its day is written as
};

} // namespace quorvel
