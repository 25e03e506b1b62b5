#pragma once

#include <QString>

namespace quorvel {

// ISO 8601 dates, year, month and day in Western digits joined by hyphens ("2022-01-03"), are Gregorian in every
// locale: the importer reads them in the Gregorian calendar, under th_TH, fa_IR or ar_SA as under en_US. The
// exporter writes the patterns that put the year first in numbers ("yyyy-MM-dd", "yyyy/MM/dd") in the Gregorian
// calendar and Western digits too. Other texts of the locale's own date styles and of other patterns are written
// in the locale's calendar (Buddhist years in th_TH, Persian in fa_IR, Islamic in ar_SA); the importer reads
// them in the calendar of the era they name, else in the one of the locale's and the Gregorian that puts the
// file's dates nearer today (LenientDateFormatter::chooseCalendar).
struct IsoDateConvention {
    // Whether the pattern's first day, month or year field is the year, with no month name and no era.
    static bool isIsoPattern(const QString& pattern);
    // Whether the text begins with an ISO date, in a reading whose pattern puts the year first: three numbers in
    // Western digits joined by hyphens, the second and third of one or two digits ("2022-01-03",
    // "2022-01-03T10:30:00Z").
    static bool isIsoText(const QString& text);
    // The process's default locale with the Gregorian calendar and Western digits, as an ICU identifier
    // ("fa_IR@calendar=gregorian;numbers=latn").
    static QString localeId();
};

} // namespace quorvel
