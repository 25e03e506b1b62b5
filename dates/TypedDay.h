#pragma once

#include <array>
#include <optional>

#include <QDate>
#include <QLocale>
#include <QString>

namespace quorvel {

// A day as a person types it into a day field that shows the numbers of a short date form ("12/14/2026",
// "14.12.2026", "2026/12/14"): its numbers in the order of the form, separated by anything but digits and
// letters, in any script's digits. The year may be left out, and the day shown keeps its year; a year of two
// digits is read as the short date style reads it, within 80 years before and 20 years after today. Whatever
// names no day of the field is refused with a message that says why, and nothing is guessed: a day past the
// end of its month, a month above 12, a year of other than two or four digits, a day outside the field's
// first and last days. A value type without widgets.
class TypedDay {
public:
    enum class Part { year, month, day };
    using Order = std::array<Part, 3>;

    // What the field shows and takes.
    struct Field {
        QString displayFormat; // a numeric form ("M/d/yyyy")
        QLocale locale;        // the digits and the form of the days a message names
        QDate shown;           // the day the field shows: its year stands in for one not typed
        QDate first;           // the first and last days the field takes
        QDate last;
    };

    // The day the text names, or why it names none (refusal, one sentence or two, ending with a full stop).
    struct Reading {
        std::optional<QDate> day;
        QString refusal;
    };

    // The three parts in the order of the display format ("M/d/yyyy": month, day, year); none when the format
    // is not three numbers (a month or weekday name, a part missing or repeated, letters of other fields).
    static std::optional<Order> numericOrder(const QString& displayFormat);

    // Reads the text in the field's order; today decides the century of a two-digit year. A field whose format
    // is not numeric refuses every text.
    static Reading read(const QString& text, const Field& field, QDate today);
};

} // namespace quorvel
