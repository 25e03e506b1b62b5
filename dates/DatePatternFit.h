#pragma once

#include <cstddef>
#include <optional>

#include <QString>

namespace quorvel {

class DateTextFields;

// How a date text stands against a date pattern: the text's numbers and names (DateTextFields) taken in the order
// the pattern writes its fields, each checked for what the pattern expects there. A year of "yyyy" has four digits
// and one of "yy" two (or four), a month is a number from 1 to the calendar's last month or a month's name, a day
// a number from 1 to the longest month's last day, a weekday a name or a number from 1 to 7, an hour, minute or
// second a number in its range. Eras, the time of day's names and literal text are passed over, as the lenient
// reader passes them. It tells why a text is not a day of the pattern, not whether it is one: the reader decides
// that. One thread at a time, as the DateTextFields given.
struct DatePatternFit {
    // The calendar's last month and the last day of its longest month (12 and 31 in the Gregorian calendar).
    struct Limits {
        int months = 12;
        int days = 31;
    };

    // What the pattern expects where the text gives something else.
    struct Misfit {
        QString expected; // "a month from 1 to 12"
        // The index, among the text's fields, of the one that does not fit; none where the text has no field left.
        std::optional<std::size_t> field;
        // What the text holds there: the field, or the text after the last field that fits ("n/a"), without the
        // separators around it; empty where the text ends.
        QString found;
    };
    std::optional<Misfit> misfit;
    // The month and the day of the month the text gives where the pattern expects them, when they fit.
    std::optional<int> month;
    std::optional<int> day;

    static DatePatternFit of(const QString& text, const QString& pattern, Limits limits, const DateTextFields& fields);
    // Whether the pattern expects a number of digits for its year ("yyyy", "yy").
    static bool countsYearDigits(const QString& pattern);
};

} // namespace quorvel
