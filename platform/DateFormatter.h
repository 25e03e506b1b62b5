#pragma once

#include "Calendar.h"
#include "Date.h"

#include <memory>

#include <QString>

namespace quorvel {

// Locale-aware texts of instants on ICU, in the date and time styles of the locale, in one calendar's
// time zone. One thread at a time; the ICU formatter behind it is made when first needed and again
// after each change.
class DateFormatter {
public:
    enum class Style { none, shortStyle, mediumStyle, longStyle, fullStyle };

    // Short date, no time, the process's default locale, in the calendar's zone.
    explicit DateFormatter(Calendar calendar = Calendar());
    DateFormatter(const DateFormatter& other);
    DateFormatter& operator=(const DateFormatter& other);
    ~DateFormatter();

    // Setting a style drops a pattern set before, so the styles are in force again.
    Style dateStyle() const { return m_dateStyle; }
    void setDateStyle(Style style);
    Style timeStyle() const { return m_timeStyle; }
    void setTimeStyle(Style style);

    // A pattern of Unicode date-field letters ("yyyy-MM-dd"); when not empty it takes the place of the
    // styles. Any text is accepted; a pattern ICU refuses makes no text.
    QString dateFormat() const { return m_dateFormat; }
    void setDateFormat(const QString& pattern);

    const Calendar& calendar() const { return m_calendar; }
    void setCalendar(const Calendar& calendar);

    // An ICU locale identifier ("en_US", "de_DE"); empty means the process's default locale.
    QString locale() const { return m_localeId; }
    void setLocale(const QString& localeId);

    // The instant's text; empty when there is no pattern and both styles are none, when the pattern is not
    // valid, or when the instant is not a number.
    QString stringFromDate(Date date) const;

private:
    struct Icu; // the ICU formatter made from the settings

    const Icu* icu() const; // null when ICU cannot make one
    void invalidate();

    Calendar m_calendar;
    Style m_dateStyle = Style::shortStyle;
    Style m_timeStyle = Style::none;
    QString m_localeId;
    QString m_dateFormat;
    mutable std::unique_ptr<Icu> m_icu;
};

} // namespace quorvel
