#include "LocaleDateStyles.h"

#include "DatePatternParts.h"
#include "DirectionMarks.h"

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

// The number of decimal digits, of any script, that start the text at `at`; `at` moves past them.
int digitsAt(QStringView text, qsizetype& at)
{
    int count = 0;
    while (at < text.size()) {
        char32_t c = text[at].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(c) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[at], text[at + 1]);
            width = 2;
        }
        if (QChar::category(c) != QChar::Number_DecimalDigit)
            break;
        at += width;
        ++count;
    }
    return count;
}

// Whether the text is written in the parts (three numeric fields and the text between them) but for the width of
// the numbers; spaces as LocaleDateStyles::inShortStyleShape takes them.
bool hasShape(const std::vector<DatePatternParts::Part>& parts, QStringView text)
{
    qsizetype at = 0;
    for (const DatePatternParts::Part& part : parts) {
        if (part.isField()) {
            const int digits = digitsAt(text, at);
            if (part.letter == u'y' ? digits != 2 && digits != 4 : digits != 1 && digits != 2)
                return false;
            continue;
        }
        for (qsizetype i = 0; i < part.literal.size();) {
            if (part.literal[i].isSpace()) {
                while (i < part.literal.size() && part.literal[i].isSpace())
                    ++i;
                if (at >= text.size() || !text[at].isSpace())
                    return false;
                while (at < text.size() && text[at].isSpace())
                    ++at;
            } else {
                if (at >= text.size() || text[at] != part.literal[i])
                    return false;
                ++i;
                ++at;
            }
        }
    }
    return at == text.size();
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

bool LocaleDateStyles::inShortStyleShape(const QStringList& samples)
{
    const QStringList styles = patterns();
    if (styles.isEmpty())
        return false;
    std::vector<DatePatternParts::Part> parts = DatePatternParts::of(styles.front());
    QString letters;
    for (DatePatternParts::Part& part : parts) {
        if (!part.isField()) {
            part.literal = withoutDirectionMarks(part.literal);
            continue;
        }
        const QChar letter = part.letter == u'L' ? u'M' : part.letter;
        if (letter != u'd' && letter != u'M' && letter != u'y')
            return false;
        if (letter != u'y' && part.count > 2) // a month's name
            return false;
        part.letter = letter;
        letters.append(letter);
    }
    if (letters.size() != 3 || !std::is_permutation(letters.begin(), letters.end(), QStringLiteral("dMy").begin()))
        return false;
    bool anyText = false;
    for (const QString& sample : samples) {
        if (sample.isEmpty())
            continue;
        anyText = true;
        if (!hasShape(parts, withoutDirectionMarks(sample)))
            return false;
    }
    return anyText;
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
