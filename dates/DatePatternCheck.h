#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

namespace quorvel {

// Whether a custom date pattern, typed or stored, reads and writes the day its text says: it names a year ("y",
// "u" or "r"), a month ("M" or "L") and a day of the month ("d"), and no field that moves the day away from those
// three: the year of the week ("Y", which puts 30 December 2024 in 2025), weeks, the day of the year, the
// weekday's place in the month, the Julian day, quarters, the year of the sixty-year cycle or a time zone. An era,
// a weekday's name or number (which must agree with the day), times of the day and text in single quotes are
// harmless; any other letter is no field and refused. Each letter is read for what it means where it stands: the
// minute ("m") among the date's fields ("dd/mm/yyyy") stands where the month was meant, and the month ("M") among
// the time's fields ("HH:MM") where the minutes were, and both are refused. Every place a pattern comes from (the
// accessories' fields, stored import and export options, a configuration handed to a broker) asks this check, as
// the lenient reader does before it reads with one. Safe to use from any thread.
struct DatePatternCheck {
    // A minute among the date's fields, or a month among the time's.
    struct Misplaced {
        QChar letter;
        int count = 0;
        qsizetype position = 0; // in the pattern
        // The fields beside it, as written ("dd", "yyyy").
        QStringList beside;

        QString written() const { return QString(count, letter); }
    };

    bool namesYear = false;
    // A month that stands among the date's fields.
    bool namesMonth = false;
    bool namesDay = false;
    // Distinct letters in the order written.
    QString dayChangingLetters;
    QString unknownLetters;
    // In the order written.
    std::vector<Misplaced> misplaced;
    // A quote opened and not closed: ICU reads no such pattern.
    bool unclosedQuote = false;

    static DatePatternCheck of(const QString& pattern);

    bool accepted() const
    {
        return namesYear && namesMonth && namesDay && dayChangingLetters.isEmpty() && unknownLetters.isEmpty() &&
               misplaced.empty() && !unclosedQuote;
    }
    // Whether a minute stands among the date's fields, where the month goes.
    bool monthWrittenAsMinute() const;
    // Why the pattern is refused, naming its letters ("“m” is the minute, yet “mm” stands among the date’s fields,
    // beside “yyyy” and “dd”"); empty when accepted.
    QString reasons() const;
    // "The date format “yyyy-mm-dd” is not taken: " followed by the reasons and how to write the fields; empty when
    // accepted.
    static QString refusal(const QString& pattern);

    // The pattern a refused one unambiguously stands for, where a letter was typed in the wrong case for the field
    // the other fields leave missing: "YYYY-MM-dd" (the year of the week) is "yyyy-MM-dd", "yyyy-mm-dd" (minutes
    // among the date's fields) is "yyyy-MM-dd", "dd/mm/yyyy HH:MM" is "dd/MM/yyyy HH:mm", "DD.MM.yyyy" (the day of
    // the year) is "dd.MM.yyyy". None when the pattern is accepted as it is or no such reading is accepted.
    static std::optional<QString> meant(const QString& pattern);

    // Brings a stored or handed-over custom pattern to one that is accepted: kept when accepted, read as the
    // pattern meant, else set aside for `fallback` with the custom pattern no longer used. Returns a word for the
    // user when the pattern was in use and is not kept; none otherwise (a pattern not in use is mended silently).
    static std::optional<QString> settle(QString& pattern, bool& useDateFormatString, const QString& fallback);
};

} // namespace quorvel
