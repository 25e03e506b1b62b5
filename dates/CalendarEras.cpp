/*
 * Reads through ICU which calendar the default locale uses, and the era names of that calendar and
 * of the Gregorian one, and caches them per thread so that localeIsGregorian, namedIn and
 * withoutEras share one lookup per locale. Era names match only as whole words,
 * case-insensitively, with no letter or combining mark touching either end. nearTodayIn stands
 * apart: on each call it builds a fresh calendar of each listed type in GMT and checks whether a
 * year, month and day read in it land near a given instant.
 */
#include "CalendarEras.h"

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

namespace {

// Kept per thread: the locale name the lists belong to, whether its calendar is Gregorian, and the
// era names unique to each calendar; both lists stay empty for a Gregorian locale.
struct Eras {
    std::string locale;
    bool gregorian = true;
    std::vector<QString> ofLocale;
    std::vector<QString> ofGregorian;
};

QString text(const icu::UnicodeString& unicode)
{
    // ICU holds UTF-16 units, as QChar does, so the buffer is copied unit for unit.
    return QString(reinterpret_cast<const QChar*>(unicode.getBuffer()), unicode.length());
}

// The era names of the calendar type in the locale and in English, abbreviated, in full and narrow; a
// single character ("A" for anno Domini) is too short to tell an era from an initial.
void addNames(std::vector<QString>& names, const icu::Locale& locale, const char* type)
{
    // Status restarts for each naming locale, and a locale whose symbols fail to load is skipped
    // while English is still tried.
    for (const icu::Locale& naming : {locale, icu::Locale::getEnglish()}) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::DateFormatSymbols symbols(naming, type, status);
        if (U_FAILURE(status))
            continue;
        int32_t count = 0;
        const auto add = [&](const icu::UnicodeString* list, int32_t size) {
            for (int32_t i = 0; i < size; ++i) {
                const QString name = text(list[i]).trimmed();
                // Names are trimmed, and a name met again in another form or naming locale is kept
                // once, in the order first met.
                if (name.size() > 1 && std::find(names.begin(), names.end(), name) == names.end())
                    names.push_back(name);
            }
        };
        const icu::UnicodeString* list = symbols.getEras(count);
        add(list, count);
        list = symbols.getEraNames(count);
        add(list, count);
        list = symbols.getNarrowEras(count);
        add(list, count);
    }
}

const Eras& erasOfDefaultLocale()
{
    // Each thread keeps the eras of the last locale it read.
    thread_local Eras kept;
    const icu::Locale& locale = icu::Locale::getDefault();
    // An empty locale name never matches, so such a locale is read afresh on every call.
    if (kept.locale == locale.getName() && !kept.locale.empty())
        return kept;
    kept = Eras{locale.getName(), true, {}, {}};
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    // A calendar that cannot be created is taken as Gregorian, which leaves both lists empty.
    const std::string type = U_SUCCESS(status) && calendar ? calendar->getType() : "gregorian";
    kept.gregorian = type == "gregorian";
    if (kept.gregorian)
        return kept;
    addNames(kept.ofLocale, locale, type.c_str());
    addNames(kept.ofGregorian, locale, "gregorian");
    // A name of both calendars tells neither.
    const std::vector<QString> shared = [&] {
        std::vector<QString> both;
        for (const QString& name : kept.ofLocale)
            if (std::find(kept.ofGregorian.begin(), kept.ofGregorian.end(), name) != kept.ofGregorian.end())
                both.push_back(name);
        return both;
    }();
    for (auto* names : {&kept.ofLocale, &kept.ofGregorian})
        std::erase_if(
            *names, [&](const QString& name) { return std::find(shared.begin(), shared.end(), name) != shared.end(); });
    return kept;
}

bool isLetter(QChar c)
{
    // Marks count as letters, so a name followed by a combining mark is taken as part of a longer
    // word.
    return (U_GET_GC_MASK(c.unicode()) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

// Where the name stands in the text as a word of its own, with no letter right before or after it, from `from` on;
// -1 where it does not.
qsizetype wordAt(const QString& text, const QString& name, qsizetype from = 0)
{
    // The search resumes one past each rejected hit, so overlapping hits are tried too: in "BCE"
    // the name "BC" is found at 0, but "E" follows it, so it is refused and the result is -1.
    for (qsizetype at = text.indexOf(name, from, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(name, at + 1, Qt::CaseInsensitive)) {
        const qsizetype end = at + name.size();
        if ((at == 0 || !isLetter(text[at - 1])) && (end >= text.size() || !isLetter(text[end])))
            return at;
    }
    return -1;
}

bool namesWord(const QString& text, const QString& name)
{
    return wordAt(text, name) >= 0;
}

} // namespace

bool CalendarEras::localeIsGregorian()
{
    return erasOfDefaultLocale().gregorian;
}

std::optional<CalendarEras::Calendar> CalendarEras::namedIn(const QString& text)
{
    const Eras& eras = erasOfDefaultLocale();
    if (eras.gregorian)
        return std::nullopt;
    const auto names = [&](const std::vector<QString>& list) {
        return std::any_of(list.begin(), list.end(), [&](const QString& name) { return namesWord(text, name); });
    };
    const bool locale = names(eras.ofLocale);
    const bool gregorian = names(eras.ofGregorian);
    // Equal flags cover both a text that names no era and one that names eras of both calendars.
    if (locale == gregorian)
        return std::nullopt;
    return locale ? Calendar::locale : Calendar::gregorian;
}

QString CalendarEras::withoutEras(const QString& text)
{
    const Eras& eras = erasOfDefaultLocale();
    std::vector<QString> names = eras.ofLocale;
    names.insert(names.end(), eras.ofGregorian.begin(), eras.ofGregorian.end());
    // The longer names first, so that an abbreviation inside one leaves none of it behind.
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    QString blanked = text;
    for (const QString& name : names)
        for (qsizetype at = wordAt(blanked, name); at >= 0; at = wordAt(blanked, name, at + 1))
            blanked.replace(at, name.size(), QString(name.size(), u' '));
    return blanked;
}

QStringList CalendarEras::nearTodayIn(int year, int month, int day, double today, double reachInSeconds)
{
    struct Named {
        const char* type;
        const char* name;
    };
    static constexpr Named calendars[]{
        {"persian", "Persian"}, {"islamic-civil", "Islamic"}, {"buddhist", "Buddhist"}, {"hebrew", "Hebrew"}};
    const icu::Locale& locale = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Calendar> own(icu::Calendar::createInstance(locale, status));
    const std::string ownType = U_SUCCESS(status) && own ? own->getType() : "gregorian";
    QStringList near;
    for (const Named& calendar : calendars) {
        // The locale's own calendar has been read already; its kin ("islamic-umalqura") too.
        const std::string type = calendar.type;
        // The type up to its first hyphen is matched against the start of the locale's type, so a
        // locale on any Islamic variant skips "Islamic"; a Gregorian locale skips none.
        if (ownType.rfind(type.substr(0, type.find('-')), 0) == 0)
            continue;
        status = U_ZERO_ERROR;
        // Each calendar is built in GMT with an English locale carrying the calendar keyword, so
        // the instant it gives does not depend on the local time zone.
        const std::unique_ptr<icu::Calendar> other(icu::Calendar::createInstance(
            *icu::TimeZone::getGMT(), icu::Locale("en", nullptr, nullptr, ("calendar=" + type).c_str()), status));
        if (U_FAILURE(status) || !other)
            continue;
        // Clearing drops the current time, so only the given date is set; ICU counts months from
        // zero.
        other->clear();
        other->set(year, month - 1, day);
        const UDate milliseconds = other->getTime(status);
        // Milliseconds become seconds and the distance is taken either way, so a date up to the
        // reach before or after today counts.
        if (U_SUCCESS(status) && std::abs(milliseconds / 1000.0 - today) <= reachInSeconds)
            near.append(QString::fromLatin1(calendar.name));
    }
    return near;
}

} // namespace quorvel
