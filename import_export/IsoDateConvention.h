#pragma once

#include "DateTextFields.h"

#include <vector>

#include <QString>

namespace quorvel {

// Dates written year first in numbers ("2022-01-03", and the patterns "yyyy-MM-dd" and "yy/MM/dd") are ISO
// 8601 dates, which are Gregorian in every locale: the exporter writes them in the Gregorian calendar and
// Western digits and the importer reads them in the Gregorian calendar, under th_TH, fa_IR or ar_SA as under
// en_US. The locale's own date styles and every other pattern keep the locale's calendar (Buddhist years in
// th_TH, Persian in fa_IR, Islamic in ar_SA), both ways; none of those styles writes a year first in Western
// digits.
struct IsoDateConvention {
    // Whether the pattern's first day, month or year field is the year, with no month name and no era.
    static bool isIsoPattern(const QString& pattern);
    // Whether date fields read in the order (three letters such as "y M d") are an ISO date: the year first and
    // every field a number written in Western digits.
    static bool isIsoText(const std::vector<DateTextFields::Field>& fields, const QString& order);
    // The process's default locale with the Gregorian calendar and Western digits, as an ICU identifier
    // ("fa_IR@calendar=gregorian;numbers=latn").
    static QString localeId();
};

} // namespace quorvel
