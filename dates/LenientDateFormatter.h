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
// "AP 1401-10-13", "3 ม.ค. พ.ศ. 2566", or an era after a date whose pattern has none, as the exporter writes it:
// "1/1/1543 พ.ศ."); else in whichever of the locale's calendar and the Gregorian one reads it as a day within a
// century of today (`reachInSeconds`), the two readings of one text being centuries apart. An ISO date
// (IsoDateConvention: "2022-01-03" where the pattern puts the year first) is Gregorian unless only its reading in the
// locale's calendar is within reach ("2566-01-03" in th_TH is 3 January 2023, "1920-05-01" is 1920), one with a
// two-digit year always. Any other text that reads as a day within reach in both is read in the locale's calendar
// where it is written as the locale writes its days, its year too (th_TH's short style writes "d/M/yy" in Buddhist
// years, so "5/1/23" read day first is 5 January 1980; read month first it is no way of th_TH's, and fa_IR and ar_SA
// write years in full), and one within reach in neither ("1/5/1920" in th_TH) is read in no calendar: both are
// Reading kinds of their own, which the importer refuses. Where the locale's calendar is the Gregorian one, a text read
// in an order of fields that is no ISO date and no day within reach is read in no calendar too: a file's years may
// be another calendar's ("1405/08/13" of a Persian statement), and the reading names those in which it is near
// today. A month's name of a calendar whose months are its own
// ("دی" of the Persian one) tells that calendar. Two-digit years are read within 80 years before and 20 after today.
// The day is read at its start in the calendar's time zone, and a time of day with it as written, in no zone: a time
// the zone skips or repeats (the midnight a daylight-saving change leaves out in Chile) names its day as any other.
// Without a pattern or style nothing reads. One thread at a time.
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
            // a text naming no era that the locale's calendar and the Gregorian one both read as a day within reach,
            // where the locale does not write its years so ("5/1/23" in fa_IR)
            nearInBothCalendars,
            // a text naming no era, and no ISO date, that neither calendar reads as a day within reach; where the
            // locale's calendar is the Gregorian one, a text read in an order of fields (guessed from a file, which
            // may be written in another calendar's years: "1405/08/13") that is no day within reach
            farInBothCalendars,
        };
        Kind kind = Kind::none;
        // date and writtenOtherwise: the day's start; impossibleDay and notOfFormat: the start of the day the numbers
        // carry over to (2021-02-30 carries over to 2 March), which still tells the year the text meant;
        // nearInBothCalendars and farInBothCalendars: the day in the locale's calendar.
        Date date;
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
        // farInBothCalendars: the other calendars in which the text's year, month and day are within reach
        // (CalendarEras::nearTodayIn: "Persian", "Islamic"), the one it likely belongs to among them.
        QStringList nearIn{};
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

    // The day the reach of a calendar and the window of two-digit years are counted from; when made, the clock's.
    Date today() const { return m_today; }
    void setToday(Date today);
    // How far from today a day of either calendar is within reach.
    static constexpr double reachInSeconds = 100 * 365.2425 * 86400;

    Reading read(const QString& text) const;
    // The start of the day the text names; nothing for empty text, text that does not read, or a day that
    // does not exist.
    std::optional<Date> dateFromString(const QString& text) const;

    // Whether the pattern is an order of fields (see above).
    static bool isFieldOrder(const QString& pattern);

private:
    struct Icu;

    // The text read in the calendar given, with the pattern, or with the pattern followed by an era.
    Reading readInCalendar(const QString& text, bool gregorian, bool eraFollowing = false) const;
    bool isIsoDate(const QString& text) const;
    bool withinReach(const Reading& reading) const;
    // Whether the text is written as the locale writes its days: in one of its styles, or in its short style's order
    // and shape (LocaleDateStyles::inShortStyleShape), with the year as localeWritesYearOf says.
    bool writtenAsLocaleWrites(const QString& text, const Reading& inLocale) const;
    // Whether the locale writes the year of the text, read in its calendar, as the text does: in full, or in two
    // digits where one of its styles does.
    bool localeWritesYearOf(const QString& text, const Reading& inLocale) const;
    // The reading, of a day within reach in neither calendar, marked so, with the calendars it may belong to.
    Reading farFromToday(Reading reading) const;

    Calendar m_calendar;
    QString m_dateFormat;
    std::optional<DateFormatter::Style> m_dateStyle;
    Date m_today = Date::now();
    std::unique_ptr<Icu> m_icu;               // null without a usable pattern
    std::unique_ptr<DateTextFields> m_fields; // for an order of fields
    std::unique_ptr<DateTextFields> m_texts;  // to compare a text with the one its day is written as
};

} // namespace quorvel
