#include "LenientDateFormatter.h"

#include "CalendarEras.h"
#include "DatePatternCheck.h"
#include "DateTextFields.h"
#include "IcuDateStyle.h"
#include "IsoDateConvention.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

#include <QSet>
#include <QStringList>

namespace quorvel {

namespace {

icu::UnicodeString unicode(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()));
}

// Whether every month name of the fields stands where the order (such as "y M d") has its "M".
bool namesOnlyAtMonth(const std::vector<DateTextFields::Field>& fields, const QString& order)
{
    for (size_t i = 0; i < fields.size(); ++i)
        if (fields[i].kind == DateTextFields::Field::Kind::monthName && order[static_cast<qsizetype>(2 * i)] != u'M')
            return false;
    return true;
}

std::unique_ptr<icu::DateFormat> patterned(const QString& pattern, const icu::Locale& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), locale, status);
    if (U_FAILURE(status))
        return nullptr;
    return format;
}

} // namespace

// Two readers of the same pattern, both lenient about separators and names: one whose calendar takes only
// real days, and one whose calendar carries impossible days over, which tells them apart from text that is no
// date at all. The second is made when a text first needs it.
struct LenientDateFormatter::Icu {
    struct Readers {
        std::unique_ptr<icu::DateFormat> days;
        mutable std::unique_ptr<icu::DateFormat> carryingOver;

        const icu::DateFormat* carrying() const
        {
            if (!carryingOver) {
                carryingOver.reset(days->clone());
                if (carryingOver)
                    carryingOver->setCalendarLenient(true);
            }
            return carryingOver.get();
        }
    };
    Readers inLocale; // in the locale's calendar
    // The pattern of the readers, from which the Gregorian ones are made when a text first needs them.
    QString pattern;
    // Whether the pattern puts the year first, so that its texts may be ISO dates.
    bool yearFirst = false;
    mutable std::optional<std::optional<Readers>> gregorian;

    static std::optional<Readers> make(std::unique_ptr<icu::DateFormat> format, const Calendar& calendar)
    {
        if (!format)
            return std::nullopt;
        format->setLenient(true);
        format->setCalendarLenient(false);
        format->adoptTimeZone(icu::TimeZone::createTimeZone(unicode(calendar.timeZoneId())));
        Readers readers;
        readers.days = std::move(format);
        return readers;
    }

    // The readers of the pattern in the Gregorian calendar, with the locale's names and digits; null when the
    // pattern does not make one.
    const Readers* inGregorian(const Calendar& calendar) const
    {
        if (!gregorian) {
            icu::Locale locale = icu::Locale::getDefault();
            UErrorCode status = U_ZERO_ERROR;
            locale.setKeywordValue("calendar", "gregorian", status);
            gregorian = make(patterned(pattern, locale), calendar);
        }
        return *gregorian ? &**gregorian : nullptr;
    }
};

LenientDateFormatter::LenientDateFormatter(Calendar calendar) : m_calendar(std::move(calendar)) {}

LenientDateFormatter::~LenientDateFormatter() = default;

bool LenientDateFormatter::isFieldOrder(const QString& pattern)
{
    if (pattern.size() != 5 || pattern[1] != u' ' || pattern[3] != u' ')
        return false;
    const QString letters = QString(pattern).remove(u' ');
    return letters.count(u'd') == 1 && letters.count(u'M') == 1 && letters.count(u'y') == 1;
}

void LenientDateFormatter::setDateFormat(const QString& pattern)
{
    m_dateFormat = pattern;
    m_dateStyle.reset();
    m_icu.reset();
    m_fields.reset();
    if (!DatePatternCheck::of(pattern).accepted())
        return;
    auto inLocale = Icu::make(patterned(pattern, icu::Locale::getDefault()), m_calendar);
    if (!inLocale)
        return;
    m_icu = std::make_unique<Icu>();
    m_icu->inLocale = std::move(*inLocale);
    m_icu->pattern = pattern;
    m_icu->yearFirst = IsoDateConvention::isIsoPattern(pattern);
    // Made anew, as the readers are, so that month names are those of the locale in force now.
    if (isFieldOrder(pattern))
        m_fields = std::make_unique<DateTextFields>();
    m_texts = std::make_unique<DateTextFields>();
}

void LenientDateFormatter::setDateStyle(DateFormatter::Style style)
{
    m_dateFormat.clear();
    m_dateStyle = style;
    m_icu.reset();
    m_fields.reset();
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateInstance(icuDateStyle(style), icu::Locale::getDefault()));
    if (const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(format.get())) {
        icu::UnicodeString pattern;
        simple->toPattern(pattern);
        m_dateFormat = QString(reinterpret_cast<const QChar*>(pattern.getBuffer()), pattern.length());
    }
    if (auto readers = Icu::make(std::move(format), m_calendar)) {
        m_icu = std::make_unique<Icu>();
        m_icu->inLocale = std::move(*readers);
        m_icu->pattern = m_dateFormat;
        m_icu->yearFirst = IsoDateConvention::isIsoPattern(m_dateFormat);
        m_texts = std::make_unique<DateTextFields>();
    }
}

void LenientDateFormatter::chooseCalendar(const QStringList& samples, Date today)
{
    m_today = today;
    if (!m_icu || CalendarEras::localeIsGregorian())
        return;
    // Of each calendar, the texts it reads and the sum of their distances from today.
    struct Evidence {
        int64_t read = 0;
        double distance = 0;
    };
    Evidence locale;
    Evidence gregorian;
    QSet<QString> seen;
    for (const QString& sample : samples) {
        if (sample.isEmpty() || seen.contains(sample) || isIsoDate(sample))
            continue;
        seen.insert(sample);
        for (const bool inGregorian : {false, true}) {
            const Reading reading = readIn(sample, inGregorian);
            if (!reading.calendarChosen)
                break; // an era: read in its own calendar whichever is chosen
            if (reading.kind == Reading::Kind::none)
                continue;
            Evidence& evidence = inGregorian ? gregorian : locale;
            ++evidence.read;
            evidence.distance += std::abs(reading.date.secondsSince(today));
        }
    }
    m_readsGregorian = gregorian.read > locale.read ||
                       (gregorian.read == locale.read && gregorian.read > 0 && gregorian.distance < locale.distance);
}

LenientDateFormatter::Reading LenientDateFormatter::read(const QString& text) const
{
    return readIn(text, m_readsGregorian);
}

bool LenientDateFormatter::isIsoDate(const QString& text) const
{
    return m_icu && m_icu->yearFirst && IsoDateConvention::isIsoText(text);
}

LenientDateFormatter::Reading LenientDateFormatter::readIn(const QString& text, bool chosenGregorian) const
{
    if (!m_icu || text.isEmpty())
        return {};
    if (CalendarEras::localeIsGregorian())
        return readInCalendar(text, false, false);
    // Where the locale's calendar is another than the Gregorian: that of an era the text names; for an ISO date,
    // the one of the two that puts it nearer today; else the one chosen for the file.
    if (const auto era = CalendarEras::namedIn(text))
        return readInCalendar(text, *era == CalendarEras::Calendar::gregorian, false);
    if (!isIsoDate(text))
        return readInCalendar(text, chosenGregorian, true);
    // A two-digit year tells neither its century nor its calendar: the exporter's year-first patterns write it in
    // the Gregorian one.
    if (IsoDateConvention::hasTwoDigitYear(text))
        return readInCalendar(text, true, false);
    const Reading inLocale = readInCalendar(text, false, true);
    const Reading inGregorian = readInCalendar(text, true, true);
    if (inLocale.kind == Reading::Kind::none)
        return inGregorian;
    if (inGregorian.kind == Reading::Kind::none)
        return inLocale;
    return std::abs(inGregorian.date.secondsSince(m_today)) < std::abs(inLocale.date.secondsSince(m_today))
               ? inGregorian
               : inLocale;
}

LenientDateFormatter::Reading LenientDateFormatter::readInCalendar(const QString& text, bool gregorian,
                                                                   bool chosen) const
{
    const Icu::Readers* readers = &m_icu->inLocale;
    if (gregorian) {
        readers = m_icu->inGregorian(m_calendar);
        if (!readers)
            return {};
    }

    QString written = text;
    if (m_fields) {
        // The fields in the pattern's order, as plain numbers between the pattern's own spaces: of the first
        // reading whose fields can stand there, else of the first with its month name, if any, where "M" is.
        const auto readings = m_fields->readings(text);
        const std::vector<DateTextFields::Field>* fields = nullptr;
        for (const auto& reading : readings) {
            if (reading.size() < 3 || !namesOnlyAtMonth(reading, m_dateFormat))
                continue;
            if (!fields)
                fields = &reading;
            if (DateTextFields::fitOrder(reading, m_dateFormat)) {
                fields = &reading;
                break;
            }
        }
        if (!fields)
            return {};
        QStringList numbers;
        for (const DateTextFields::Field& field : *fields)
            numbers.append(field.kind == DateTextFields::Field::Kind::number ? field.digits
                                                                             : QString::number(field.month));
        written = numbers.join(u' ');
    }
    struct Parsed {
        UDate milliseconds;
        int32_t end; // of the date in `written`
    };
    const auto parse = [&](const icu::DateFormat& format) -> std::optional<Parsed> {
        icu::ParsePosition position(0);
        const UDate milliseconds = format.parse(unicode(written), position);
        if (position.getIndex() == 0 || position.getErrorIndex() >= 0 || !std::isfinite(milliseconds))
            return std::nullopt;
        return Parsed{milliseconds, position.getIndex()};
    };
    const auto startOfDay = [&](const Parsed& parsed) {
        return m_calendar.startOfDay(Date(parsed.milliseconds / 1000.0));
    };
    if (const auto parsed = parse(*readers->days)) {
        // The day as the pattern writes it, with the time read, must be the text read: a field that disagrees with
        // the others (a weekday, a year written twice) is not taken for them. An order of fields has none besides
        // the three it was given.
        if (!m_fields) {
            icu::UnicodeString back;
            readers->days->format(parsed->milliseconds, back);
            const QString writtenBack = QString(reinterpret_cast<const QChar*>(back.getBuffer()), back.length());
            if (!m_texts->sameFields(written.left(parsed->end), writtenBack))
                return {Reading::Kind::writtenOtherwise, startOfDay(*parsed), chosen, writtenBack};
        }
        return {Reading::Kind::date, startOfDay(*parsed), chosen, {}};
    }
    if (const icu::DateFormat* carrying = readers->carrying())
        if (const auto carried = parse(*carrying))
            return {Reading::Kind::impossibleDay, startOfDay(*carried), chosen, {}};
    return {};
}

std::optional<Date> LenientDateFormatter::dateFromString(const QString& text) const
{
    const Reading reading = read(text);
    if (reading.kind != Reading::Kind::date)
        return std::nullopt;
    return reading.date;
}

} // namespace quorvel
