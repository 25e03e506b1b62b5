#pragma once

#include "ExportDateWriter.h"
#include "LocaleCalendar.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include <QDate>
#include <QString>

namespace quorvel {

class DateTextFields;

// The days of a day field, in the calendar and digits of the process's default locale, written and read as its
// exports and imports write and read days. A day shows as the exporter writes it in the locale's short style with
// the year in full (ExportDateWriter): "12/14/2026", "14/12/2569" in th_TH's Buddhist years, "۱۴۰۵/۹/۲۳" in fa_IR.
// A text a person types is read in that style's order of day, month and year as the importer reads an order of
// fields (LenientDateFormatter): its numbers separated by anything but digits and letters, in any script's digits,
// a month's name where the style names months, an era where it tells the calendar ("2/1/2567 พ.ศ."); a year near
// today in only one of the locale's calendar and the Gregorian one is read in that one ("2/1/2567" and "2/1/2024"
// are the same day in th_TH), a year near in neither in the locale's, a two-digit year as the short style reads it,
// within 80 years before and 20 years after today. The year may be left out: the day shown keeps its year. Whatever
// names no day of the field is refused with a message that says why, and nothing is guessed: a day past the end of
// its month, a month beyond the calendar's last, a year of other than two or four digits, a day outside the field's
// first and last days. No widgets; reads the default locale when made. One thread at a time.
class TypedDay {
public:
    enum class Part { year, month, day };
    using Order = std::array<Part, 3>;

    // The days a field shows and takes.
    struct Bounds {
        QDate shown; // its year stands in for one not typed
        QDate first;
        QDate last;
    };

    // The day the text names, or why it names none (refusal, one sentence or two, ending with a full stop).
    struct Reading {
        std::optional<QDate> day;
        QString refusal;
    };

    TypedDay();
    TypedDay(const TypedDay&) = delete;
    TypedDay& operator=(const TypedDay&) = delete;
    ~TypedDay();

    // The pattern the days are written in ("M/d/y"), and the text of a day; empty where the locale writes none.
    QString pattern() const;
    QString text(QDate day) const;

    // The day, month and year fields of a pattern in its order ("d/M/y": day, month, year), its eras, literal text
    // and other fields aside; none without each of the three once.
    static std::optional<Order> order(const QString& pattern);

    // Reads a typed text; today decides the century of a two-digit year and the calendar a year is near in.
    Reading read(const QString& typed, const Bounds& bounds, QDate today) const;

    // Where a text the field wrote writes the day's parts, in the order written; empty for a text that does not write
    // each of them once.
    struct Written {
        Part part;
        qsizetype start = 0; // the part's first character, and the one after it
        qsizetype end = 0;
    };
    std::vector<Written> parts(const QString& text) const;
    // The day a number of days, months or years away in the locale's calendar, on the same day of the month or the
    // month's last.
    QDate stepped(QDate day, Part part, int steps) const;

    const LocaleCalendar& calendar() const { return m_calendar; }

private:
    LocaleCalendar m_calendar;
    ExportDateWriter m_writer;
    std::optional<Order> m_order;
    bool m_namesMonths = false; // the pattern writes the month's name
    std::unique_ptr<DateTextFields> m_fields;
};

} // namespace quorvel
