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
// (in its abbreviated or full form, as written in a date or standing alone), or that is the word once the
// letters the locale's own date styles glue to a month name are taken off ("בינואר", "urtarrilaren",
// "нэгдүгээр сарын"). Weekday names ("четвер", "Dydd Mawrth") are passed over even where they end with or
// contain a month's name, as are other words ("de") and the punctuation and spaces between the fields. A name
// that is both a weekday's and a month's ("Meurzh" in Breton, "mar" in Spanish) gives two readings.
// One thread at a time.
class DateTextFields {
public:
    struct Field {
        enum class Kind { number, monthName, weekdayName };
        Kind kind = Kind::number;
        // number: the digits in ASCII, as many as written (a two-digit year stays two digits).
        QString digits;
        // number: whether it was written in ASCII digits rather than another script's.
        bool westernDigits = true;
        // monthName: the month, 1 to 12; weekdayName: the weekday, 1 (Sunday) to 7.
        int month = 0;
        // Where the field is written in the text: its first character and the one after it.
        qsizetype start = 0;
        qsizetype end = 0;

        friend bool operator==(const Field&, const Field&) = default;
    };

    DateTextFields();
    DateTextFields(const DateTextFields&) = delete;
    DateTextFields& operator=(const DateTextFields&) = delete;
    ~DateTextFields();

    // The fields in the order written; at most `limit` of them. Where a name may be a weekday or a month, one
    // reading for each, the weekday first ("mar, 07/03/2023": 07, 03, 2023; then March, 07, 03); which one
    // the text means, the order of its fields tells.
    std::vector<std::vector<Field>> readings(const QString& text, std::size_t limit = 3) const;
    // The first reading.
    std::vector<Field> fields(const QString& text, std::size_t limit = 3) const;
    // Every field written, weekday names included, with whether a month's name may as well be a weekday's; at most
    // `limit` of them, besides names that may be either.
    struct Written {
        Field field;
        bool alsoWeekday = false;
    };
    std::vector<Written> written(const QString& text, std::size_t limit) const;
    // Whether the two texts write the same numbers, months and weekdays in the same order, however their digits and
    // names are written ("2021-3-5" and "2021-03-05", "March 5" and "Mar 5", "٥" and "5"); a two-digit number
    // is the same as a longer one that ends with it (a year written "23" and read as 2023). A name that may
    // be a weekday's or a month's counts as the month's.
    bool sameFields(const QString& a, const QString& b) const;

    // Whether three fields can stand in the order of the letters "d", "M" and "y" (spaces between them aside):
    // a month a name or a number from 1 to 12, a day a number from 1 to 31, a year any number.
    static bool fitOrder(const std::vector<Field>& fields, const QString& order);

private:
    struct Names;

    // Each field of the text and whether it is a name that may as well be a weekday's, enough of them for `limit`
    // fields whatever those names are; weekday names are kept as fields of their own with `weekdays`, else passed
    // over.
    std::vector<Written> scan(const QString& text, std::size_t limit, bool weekdays) const;
    static std::unique_ptr<Names> makeNames(const QString& localeId);
    // The locale's names, made when a text first holds letters; null when ICU has none for the locale.
    const Names* names() const;

    QString m_localeId; // the default locale when made
};

} // namespace quorvel
