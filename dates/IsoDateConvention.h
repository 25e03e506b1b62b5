#pragma once

#include <QString>

namespace quorvel {

// ISO 8601 dates, year, month and day in Western digits joined by hyphens ("2022-01-03"), are Gregorian unless only
// their reading in the locale's calendar is within a century of today: under th_TH, fa_IR or ar_SA "2022-01-03"
// is a Gregorian day and "2566-01-03", "1401-10-13" or "1444-06-10" a day of the locale's calendar, all of them
// 3 January 2023 (the two readings of one text are five centuries apart), while "1920-05-01" is 1920. One with a
// two-digit year ("22-01-03"), which cannot tell, is Gregorian. The exporter writes the patterns that put the year first in numbers
// ("yyyy-MM-dd", "yyyy/MM/dd") in the Gregorian calendar and Western digits. Other texts of the locale's own date
// styles and of other patterns are written in the locale's calendar (Buddhist years in th_TH, Persian in fa_IR,
// Islamic in ar_SA); the importer reads them in the calendar of the era they name, else as LenientDateFormatter
// says.
struct IsoDateConvention {
    // Whether the pattern's first day, month or year field is the year, with no month name and no era.
    static bool isIsoPattern(const QString& pattern);
    // Whether the text begins with an ISO date, in a reading whose pattern puts the year first: three numbers in
    // Western digits joined by hyphens, the second and third of one or two digits ("2022-01-03",
    // "2022-01-03T10:30:00Z").
    static bool isIsoText(const QString& text);
    // Whether the ISO date the text begins with has a year of two digits at most ("22-01-03").
    static bool hasTwoDigitYear(const QString& text);
    // The process's default locale with the Gregorian calendar and Western digits, as an ICU identifier
    // ("fa_IR@calendar=gregorian;numbers=latn").
    static QString localeId();
};

} // namespace quorvel
