#include "ExportDateWriter.h"

#include "CalendarEras.h"
#include "DateFormatter.h"
#include "DatePatternCheck.h"
#include "DatePatternParts.h"
#include "IsoDateConvention.h"
#include "LenientDateFormatter.h"
#include "LocaleDateStyles.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QSet>

#include <algorithm>
#include <unordered_map>
#include <vector>

namespace quorvel {

namespace {

icu::UnicodeString unicode(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

QString patternOf(const std::vector<DatePatternParts::Part>& parts)
{
    QString pattern;
    for (const DatePatternParts::Part& part : parts) {
        if (part.isField())
            pattern += QString(part.count, part.letter);
        else
            pattern += u'\'' + QString(part.literal).replace(u'\'', QStringLiteral("''")) + u'\'';
    }
    return pattern;
}

} // namespace

// The texts a day may be written as, in the order tried, and the readers that check them as the importer reads them,
// today and `yearsAhead` years on.
struct ExportDateWriter::Forms {
    QString pattern;
    QStringList patterns; // of the writers
    QString localeId;
    std::vector<DateFormatter> writers;
    // Whether texts are read back before they are written; the readers are made when the first is.
    bool checked = false;
    mutable std::vector<std::unique_ptr<LenientDateFormatter>> readers;
    mutable std::unordered_map<Date, QString> written;
};

ExportDateWriter::ExportDateWriter(Calendar calendar) : m_calendar(std::move(calendar)) {}

ExportDateWriter::~ExportDateWriter() = default;

void ExportDateWriter::setShortStyle()
{
    m_pattern.reset();
    m_forms.reset();
}

void ExportDateWriter::setPattern(const QString& pattern)
{
    m_pattern = pattern;
    m_forms.reset();
}

QStringList ExportDateWriter::formsOf(const QString& pattern)
{
    // The Gregorian years that can be recorded have four digits: only two-digit ones can be read as other years.
    const bool gregorian = CalendarEras::localeIsGregorian();
    if (gregorian && withFullYears(pattern) == pattern)
        return {pattern};
    // Years of four digits at least, which no reader takes for two: the last two of a year's, or the year of a
    // Japanese era.
    const QString fourDigits = withFourDigitYears(pattern);
    QStringList forms{pattern, fourDigits};
    // The era after the date, abbreviated, or in full where the importer cannot tell its abbreviation (the Arabic
    // Gregorian "م", a single letter).
    if (!DatePatternParts::names(pattern, u'G') && !gregorian)
        for (const QString& era : {QStringLiteral(" G"), QStringLiteral(" GGGG")})
            forms << pattern + era << fourDigits + era;
    forms.removeDuplicates();
    return forms;
}

QString ExportDateWriter::withFullYears(const QString& pattern)
{
    return withYears(pattern, [](int count) { return count == 2 ? 1 : count; });
}

QString ExportDateWriter::withFourDigitYears(const QString& pattern)
{
    return withYears(pattern, [](int count) { return std::max(count, 4); });
}

QString ExportDateWriter::withYears(const QString& pattern, const std::function<int(int)>& count)
{
    std::vector<DatePatternParts::Part> parts = DatePatternParts::of(pattern);
    bool changed = false;
    for (DatePatternParts::Part& part : parts) {
        if (part.letter == u'y' && count(part.count) != part.count) {
            part.count = count(part.count);
            changed = true;
        }
    }
    return changed ? patternOf(parts) : pattern;
}

const ExportDateWriter::Forms& ExportDateWriter::forms() const
{
    if (m_forms)
        return *m_forms;
    m_forms = std::make_unique<Forms>();
    QString pattern;
    if (m_pattern) {
        pattern = *m_pattern;
    } else {
        const QStringList styles = LocaleDateStyles::patterns();
        if (styles.isEmpty())
            return *m_forms;
        pattern = withFullYears(styles.front());
    }
    const QStringList patterns = formsOf(pattern);
    // A custom pattern of year-first numbers writes ISO dates; the locale's own style, its own calendar and digits
    // (fa_IR's "y/M/d" too).
    const QString localeId =
        m_pattern && IsoDateConvention::isIsoPattern(pattern) ? IsoDateConvention::localeId() : QString();
    m_forms->pattern = pattern;
    m_forms->patterns = patterns;
    m_forms->localeId = localeId;
    for (const QString& form : patterns) {
        DateFormatter writer(m_calendar);
        writer.setTimeStyle(DateFormatter::Style::none);
        writer.setDateFormat(form);
        writer.setLocale(localeId);
        m_forms->writers.push_back(std::move(writer));
    }
    // Only a choice of calendars, or a window of two-digit years, can make the importer read another day than the
    // pattern wrote (formsOf gives other forms only then); where it reads nothing at all (a pattern it refuses), there
    // is nothing to choose from.
    m_forms->checked = m_forms->writers.size() > 1 && DatePatternCheck::of(pattern).accepted();
    return *m_forms;
}

QString ExportDateWriter::text(Date date) const
{
    const Forms& made = forms();
    if (made.writers.empty())
        return QString();
    if (!made.checked)
        return made.writers.front().stringFromDate(date);
    const Date day = m_calendar.startOfDay(date);
    if (const auto found = made.written.find(day); found != made.written.end())
        return found->second;
    if (made.readers.empty()) {
        const Date now = Date::now();
        for (const Date today : {now, now.addingSeconds(yearsAhead * 365.2425 * 86400)}) {
            auto reader = std::make_unique<LenientDateFormatter>(m_calendar);
            reader->setToday(today);
            reader->setDateFormat(made.pattern);
            made.readers.push_back(std::move(reader));
        }
    }
    // Where no form reads back as the day, the first that reads as no other day: the import then refuses its line
    // rather than record another day.
    std::optional<QString> unread;
    for (const DateFormatter& writer : made.writers) {
        const QString text = writer.stringFromDate(date);
        bool readsBack = true;
        bool readsOtherDay = false;
        for (const auto& reader : made.readers) {
            const LenientDateFormatter::Reading reading = reader->read(text);
            const bool isDay = reading.kind == LenientDateFormatter::Reading::Kind::date;
            readsBack = readsBack && isDay && reading.date == day;
            readsOtherDay = readsOtherDay || (isDay && reading.date != day);
        }
        if (readsBack)
            return made.written.emplace(day, text).first->second;
        if (!unread && !readsOtherDay)
            unread = text;
    }
    return made.written.emplace(day, unread.value_or(made.writers.front().stringFromDate(date))).first->second;
}

QString ExportDateWriter::pattern() const
{
    return forms().pattern;
}

bool ExportDateWriter::wroteEvery(const QStringList& samples) const
{
    const Forms& made = forms();
    const icu::Locale locale =
        made.localeId.isEmpty() ? icu::Locale::getDefault() : icu::Locale(made.localeId.toLatin1().constData());
    // Strict: the text as the form writes it, of a day that exists. Any zone serves, as long as the day is written
    // in the zone it was read in.
    std::vector<std::unique_ptr<icu::SimpleDateFormat>> strict;
    for (const QString& form : made.patterns) {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(unicode(form), locale, status);
        if (U_FAILURE(status))
            continue;
        format->setLenient(false);
        format->adoptTimeZone(icu::TimeZone::createTimeZone(u"UTC"));
        strict.push_back(std::move(format));
    }
    bool anyText = false;
    QSet<QString> seen;
    for (const QString& sample : samples) {
        if (sample.isEmpty() || seen.contains(sample))
            continue;
        seen.insert(sample);
        anyText = true;
        const icu::UnicodeString text = unicode(sample);
        const bool written = std::any_of(strict.begin(), strict.end(), [&](const auto& format) {
            icu::ParsePosition position(0);
            const UDate day = format->parse(text, position);
            if (position.getErrorIndex() >= 0 || position.getIndex() != text.length())
                return false;
            icu::UnicodeString back;
            format->format(day, back);
            return back == text;
        });
        if (!written)
            return false;
    }
    return anyText;
}

} // namespace quorvel
