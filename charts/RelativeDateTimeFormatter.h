#pragma once

#include "Date.h"

#include <memory>

#include <QString>

namespace quorvel {

// Phrases a moment relative to another in the current locale, with a number and a spelled-out unit
// ("in 3 hours", "2 days ago"; never a named day such as "yesterday"), capitalised for the middle of a
// sentence. The unit is the largest one the distance fills at least once (years, months, weeks, days,
// hours, minutes, seconds), its count cut down to a whole number. One thread at a time.
class RelativeDateTimeFormatter {
public:
    RelativeDateTimeFormatter();
    ~RelativeDateTimeFormatter();
    RelativeDateTimeFormatter(const RelativeDateTimeFormatter&) = delete;
    RelativeDateTimeFormatter& operator=(const RelativeDateTimeFormatter&) = delete;

    // The phrase for `date` seen from `reference`; empty when ICU cannot make one.
    QString localizedString(Date date, Date reference) const;

private:
    struct Icu;
    std::unique_ptr<Icu> m_icu;
};

} // namespace quorvel
