#pragma once

#include <optional>

#include <QString>
#include <QStringList>

namespace quorvel {

// The calendars in which a date text of the process's default locale may be read, and the eras that tell them
// apart: the locale's own calendar (Buddhist in th_TH, Persian in fa_IR, Islamic in ar_SA) and the Gregorian one.
// An era is one that the locale or English names in either calendar, abbreviated or in full ("AP" and "ه‍.ش."
// of the Persian calendar in fa_IR, "พ.ศ." and "ค.ศ." in th_TH); a name both calendars use tells neither. Safe to
// use from any thread.
struct CalendarEras {
    enum class Calendar { locale, gregorian };

    // Whether the default locale's calendar is the Gregorian one (en_US, ja_JP, ar_EG), so that there is no
    // choice to make.
    static bool localeIsGregorian();

    // The calendar whose era the text names as a word of its own; nothing when it names none, or eras of both.
    // Nothing where the locale's calendar is the Gregorian one.
    static std::optional<Calendar> namedIn(const QString& text);
    // The text with every era of either calendar that stands in it as a word of its own blanked out ("2/1/2567 พ.ศ."
    // is "2/1/2567 " and some spaces); as it is where the locale's calendar is the Gregorian one.
    static QString withoutEras(const QString& text);

    // The calendars that statements are written in besides the Gregorian one and the locale's own, in whose years
    // the year, month and day given are within `reachInSeconds` of the instant `today` (seconds since 1970), by their
    // English names: "Persian" and "Islamic" for 1405/08/13 in 2026, "Buddhist" for 2566/08/13. A year read in the
    // wrong calendar is centuries off; these say which one it likely belongs to.
    static QStringList nearTodayIn(int year, int month, int day, double today, double reachInSeconds);
};

} // namespace quorvel
