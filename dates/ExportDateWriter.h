#pragma once

#include "Calendar.h"
#include "Date.h"

#include <functional>
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

namespace quorvel {

// Writes the days of an export so that the transactions importer reads each back as the same day under the same
// locale: in a custom pattern, or in the locale's short style with its year in full (two digits cannot say the
// century). A custom pattern that puts the year first in numbers ("yyyy-MM-dd") writes Gregorian days in Western
// digits, any other pattern the locale's calendar and digits (IsoDateConvention). Where the importer, today or within
// the next `yearsAhead` years, would read a text as another day or as none (LenientDateFormatter), the day is written
// in the next of formsOf that it reads back from: a day outside the window of two-digit years with four digits
// ("d/M/yy" writes 1 January 1940 as "1/1/1940"), a Buddhist year of th_TH that is also a Gregorian year near today
// with its era (15 June 1482 is "15/6/2025 พ.ศ."), a day that neither calendar puts near today too (1 January 1000 is
// "1/1/1543 พ.ศ."). Reads the locale when it first writes after a change of settings. One thread at a time.
class ExportDateWriter {
public:
    static constexpr int yearsAhead = 20;

    explicit ExportDateWriter(Calendar calendar = Calendar());
    ExportDateWriter(const ExportDateWriter&) = delete;
    ExportDateWriter& operator=(const ExportDateWriter&) = delete;
    ~ExportDateWriter();

    // The locale's short style, with the year in full; the setting at creation.
    void setShortStyle();
    // A custom pattern of Unicode date-field letters; one ICU refuses writes nothing.
    void setPattern(const QString& pattern);

    // The text of the instant's day; empty when the pattern writes none.
    QString text(Date date) const;

    // The pattern of the days' texts: the custom one, or the locale's short style with the year in full; empty when
    // the locale has none.
    QString pattern() const;
    // Whether each sample that has text is one the writer writes for some day, exactly; false when none has text.
    bool wroteEvery(const QStringList& samples) const;

    // The patterns a day may be written in under the default locale, in the order tried: the pattern; with years of
    // four digits at least, unless the locale's calendar is the Gregorian one and the pattern has no two-digit year;
    // then, where the locale's calendar is not the Gregorian one and the pattern names no era, each followed by the
    // era, abbreviated, then in full.
    static QStringList formsOf(const QString& pattern);
    // The pattern with each two-digit year ("yy") written in full ("y").
    static QString withFullYears(const QString& pattern);
    // The pattern with each year written in four digits at least ("yyyy").
    static QString withFourDigitYears(const QString& pattern);

private:
    struct Forms;

    static QString withYears(const QString& pattern, const std::function<int(int)>& count);

    const Forms& forms() const;

    Calendar m_calendar;
    std::optional<QString> m_pattern; // none: the short style
    mutable std::unique_ptr<Forms> m_forms;
};

} // namespace quorvel
