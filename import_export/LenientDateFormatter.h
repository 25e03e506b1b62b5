#pragma once

#include "Calendar.h"
#include "Date.h"

#include <memory>
#include <optional>

#include <QString>

namespace quorvel {

// Reads dates written in a Unicode date pattern ("y M d", "dd.MM.yyyy"), leniently: any run of
// punctuation or spaces stands for the pattern's separators, numbers may have leading zeros or none,
// month names stand where "M" does, text after the date is passed over. The day is read at its start in
// the calendar's time zone, in the process's default locale. Without a pattern nothing reads.
// One thread at a time.
class LenientDateFormatter {
public:
    explicit LenientDateFormatter(Calendar calendar = Calendar::current());
    LenientDateFormatter(const LenientDateFormatter&) = delete;
    LenientDateFormatter& operator=(const LenientDateFormatter&) = delete;
    ~LenientDateFormatter();

    // Empty until set.
    QString dateFormat() const { return m_dateFormat; }
    void setDateFormat(const QString& pattern);

    // The start of the day the text names; nothing for empty text or text that does not read.
    std::optional<Date> dateFromString(const QString& text) const;

private:
    struct Icu;

    Calendar m_calendar;
    QString m_dateFormat;
    std::unique_ptr<Icu> m_icu; // null without a usable pattern
};

} // namespace quorvel
