#pragma once

#include <memory>
#include <vector>

#include <QString>

namespace quorvel {

// Finds the numbers and month names that a date text is written with, in the process's default locale,
// whatever its script and separators: "2022-01-03", "1月 3, 2022", "2022年1月3日", "يناير ٣, ٢٠٢٢",
// "15th March 2021" and "3 janv. 2022" each give three fields. A number is a run of decimal digits of any
// script; letters written right after it ("1st", "3日") are part of it, unless they make a month name with
// it ("1月" in Japanese). A run of letters is a month name when the locale has one that is the whole word
// or ends it (in its abbreviated or full form, as written in a date or standing alone), so that a
// pattern's letters glued before the name ("בינו׳") are passed over; other words ("de", a weekday) are
// passed over too, like the punctuation and spaces between the fields.
// One thread at a time.
class DateTextFields {
public:
    struct Field {
        enum class Kind { number, monthName };
        Kind kind = Kind::number;
        // number: the digits in ASCII, as many as written (a two-digit year stays two digits).
        QString digits;
        // number: whether it was written in ASCII digits rather than another script's.
        bool westernDigits = true;
        // monthName: the month, 1 to 12.
        int month = 0;

        friend bool operator==(const Field&, const Field&) = default;
    };

    DateTextFields();
    DateTextFields(const DateTextFields&) = delete;
    DateTextFields& operator=(const DateTextFields&) = delete;
    ~DateTextFields();

    // The fields in the order written; at most `limit` of them.
    std::vector<Field> fields(const QString& text, std::size_t limit = 3) const;

private:
    struct MonthNames;

    std::unique_ptr<MonthNames> m_monthNames; // null when ICU has no formatter for the locale
};

} // namespace quorvel
