#include "LocaleDateStyles.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>
#include <string>

#include <QSet>

namespace quorvel {

namespace {

constexpr std::array<std::pair<LocaleDateStyles::Style, icu::DateFormat::EStyle>, 4> kStyles{{
    {LocaleDateStyles::Style::shortStyle, icu::DateFormat::kShort},
    {LocaleDateStyles::Style::mediumStyle, icu::DateFormat::kMedium},
    {LocaleDateStyles::Style::longStyle, icu::DateFormat::kLong},
    {LocaleDateStyles::Style::fullStyle, icu::DateFormat::kFull},
}};

icu::UnicodeString unicode(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

// Whether the formatter reads the whole text as a day that it writes back as the same text.
bool writes(const icu::DateFormat& format, const icu::UnicodeString& text)
{
    icu::ParsePosition position(0);
    const UDate day = format.parse(text, position);
    if (position.getErrorIndex() >= 0 || position.getIndex() != text.length())
        return false;
    icu::UnicodeString written;
    format.format(day, written);
    return written == text;
}

} // namespace

std::optional<LocaleDateStyles::Style> LocaleDateStyles::styleOf(const QStringList& samples)
{
    QSet<QString> distinct;
    for (const QString& sample : samples)
        if (!sample.isEmpty())
            distinct.insert(sample);
    if (distinct.isEmpty())
        return std::nullopt;
    // Each thread keeps the formatters of the last locale it read; every import asks once.
    struct Kept {
        std::string locale;
        std::array<std::unique_ptr<icu::DateFormat>, kStyles.size()> formats;
    };
    thread_local Kept kept;
    const icu::Locale& locale = icu::Locale::getDefault();
    if (kept.locale != locale.getName() || !kept.formats[0]) {
        kept.locale = locale.getName();
        for (size_t i = 0; i < kStyles.size(); ++i) {
            kept.formats[i].reset(icu::DateFormat::createDateInstance(kStyles[i].second, locale));
            if (!kept.formats[i])
                continue;
            // Strict: the text as the formatter writes it, of a day that exists. Any zone serves, as long as
            // the day is written in the zone it was read in.
            kept.formats[i]->setLenient(false);
            kept.formats[i]->adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
        }
    }
    for (size_t i = 0; i < kStyles.size(); ++i) {
        const auto& format = kept.formats[i];
        if (format && std::all_of(distinct.begin(), distinct.end(),
                                  [&](const QString& sample) { return writes(*format, unicode(sample)); }))
            return kStyles[i].first;
    }
    return std::nullopt;
}

QStringList LocaleDateStyles::patterns(const QString& localeId)
{
    // Every import reads them more than once; the last locale's are kept.
    static std::mutex mutex;
    static std::string lastLocale;
    static QStringList lastPatterns;
    const std::string locale = localeId.isEmpty() ? icu::Locale::getDefault().getName() : localeId.toStdString();
    {
        const std::lock_guard lock(mutex);
        if (locale == lastLocale)
            return lastPatterns;
    }
    QStringList found;
    for (const auto& [style, icuStyle] : kStyles) {
        std::unique_ptr<icu::DateFormat> format(
            icu::DateFormat::createDateInstance(icuStyle, icu::Locale(locale.c_str())));
        if (const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(format.get())) {
            icu::UnicodeString pattern;
            simple->toPattern(pattern);
            found.append(QString(reinterpret_cast<const QChar*>(pattern.getBuffer()), pattern.length()));
        }
    }
    const std::lock_guard lock(mutex);
    lastLocale = locale;
    lastPatterns = found;
    return found;
}

} // namespace quorvel
