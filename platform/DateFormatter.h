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

    Style dateStyle() const { return m_dateStyle; }
    void setDateStyle(Style style);
    Style timeStyle() const { return m_timeStyle; }
    void setTimeStyle(Style style);

    const Calendar& calendar() const { return m_calendar; }
    void setCalendar(const Calendar& calendar);

    // An ICU locale identifier ("en_US", "de_DE"); empty means the process's default locale.
    QString locale() const { return m_localeId; }
    void setLocale(const QString& localeId);

    // The instant's text; empty when both styles are none or the instant is not a number.
    QString stringFromDate(Date date) const;

private:
    struct Icu; // the ICU formatter made from the settings

    const Icu* icu() const; // null when ICU cannot make one
    void invalidate();

    Calendar m_calendar;
    Style m_dateStyle = Style::shortStyle;
    Style m_timeStyle = Style::none;
    QString m_localeId;
    mutable std::unique_ptr<Icu> m_icu;
};

} // namespace quorvel
