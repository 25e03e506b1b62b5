#pragma once

#include "Calendar.h"
#include "Date.h"
#include "DateFormatter.h"

#include <memory>
#include <optional>

#include <QString>

namespace quorvel {

class DateTextFields;

// Reads dates written in a Unicode date pattern ("dd.MM.yyyy", "MMM d, yyyy"), leniently: any run of
// punctuation or spaces stands for the pattern's separators, numbers may have leading zeros or none,
// month names stand where "M" does, text after the date is passed over. A pattern of the three letters
// "d", "M" and "y", once each and separated by single spaces ("y M d", as the importer guesses them), is
// an order of fields: the text's first three numbers and month names are taken in that order, however
// they are written (DateTextFields: any script's digits, "1月", "2022年1月3日", "3rd"). Or it reads the
// dates of one of the locale's own styles, as the locale's formatter of that style writes them.
//
// Days are read in the process's default locale and its calendar (Buddhist years in th_TH), except ISO
// dates (IsoDateConvention): a year-first numeric pattern, and text of a year-first order whose fields are
// all numbers in Western digits ("2022-01-03"), are read in the Gregorian calendar. The day is read at its
// start in the calendar's time zone. Without a pattern or style nothing reads. One thread at a time.
class LenientDateFormatter {
public:
    // What a text says.
    struct Reading {
        enum class Kind {
            none,          // empty, or not a date in the pattern
            date,          // a day of the calendar
            impossibleDay, // numbers that name no day ("2021-02-30", or "13/01/2021" read month first)
        };
        Kind kind = Kind::none;
        // date: the day's start; impossibleDay: the start of the day the numbers carry over to (2021-02-30
        // carries over to 2 March), which still tells the year the text meant.
        Date date;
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

    Reading read(const QString& text) const;
    // The start of the day the text names; nothing for empty text, text that does not read, or a day that
    // does not exist.
    std::optional<Date> dateFromString(const QString& text) const;

    // Whether the pattern is an order of fields (see above).
    static bool isFieldOrder(const QString& pattern);

private:
    struct Icu;

    Calendar m_calendar;
    QString m_dateFormat;
    std::optional<DateFormatter::Style> m_dateStyle;
    std::unique_ptr<Icu> m_icu;               // null without a usable pattern
    std::unique_ptr<DateTextFields> m_fields; // for an order of fields
};

} // namespace quorvel
