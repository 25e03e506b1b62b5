#include "LenientDateFormatter.h"

#include "DateTextFields.h"
#include "IcuDateStyle.h"
#include "IsoDateConvention.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <cmath>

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
    Readers inLocale; // in the locale's calendar, or the Gregorian one for an ISO pattern
    // For an order of fields that puts the year first: its ISO texts, made when the first is read.
    QString isoOrder;
    mutable std::optional<Readers> gregorian;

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
    if (pattern.isEmpty())
        return;
    const bool fieldOrder = isFieldOrder(pattern);
    const bool iso = !fieldOrder && IsoDateConvention::isIsoPattern(pattern);
    const icu::Locale locale =
        iso ? icu::Locale(IsoDateConvention::localeId().toLatin1().constData()) : icu::Locale::getDefault();
    auto inLocale = Icu::make(patterned(pattern, locale), m_calendar);
    if (!inLocale)
        return;
    m_icu = std::make_unique<Icu>();
    m_icu->inLocale = std::move(*inLocale);
    if (fieldOrder && pattern[0] == u'y')
        m_icu->isoOrder = pattern;
    // Made anew, as the readers are, so that month names are those of the locale in force now.
    if (fieldOrder)
        m_fields = std::make_unique<DateTextFields>();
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
    }
}

LenientDateFormatter::Reading LenientDateFormatter::read(const QString& text) const
{
    if (!m_icu || text.isEmpty())
        return {};
    QString written = text;
    const Icu::Readers* readers = &m_icu->inLocale;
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
        if (!m_icu->isoOrder.isEmpty() && IsoDateConvention::isIsoText(*fields, m_dateFormat)) {
            if (!m_icu->gregorian) {
                const icu::Locale gregorian(IsoDateConvention::localeId().toLatin1().constData());
                m_icu->gregorian = Icu::make(patterned(m_icu->isoOrder, gregorian), m_calendar);
            }
            if (m_icu->gregorian)
                readers = &*m_icu->gregorian;
        }
    }
    const auto parse = [&](const icu::DateFormat& format) -> std::optional<Date> {
        icu::ParsePosition position(0);
        const UDate milliseconds = format.parse(unicode(written), position);
        if (position.getIndex() == 0 || position.getErrorIndex() >= 0 || !std::isfinite(milliseconds))
            return std::nullopt;
        return m_calendar.startOfDay(Date(milliseconds / 1000.0));
    };
    if (const auto day = parse(*readers->days))
        return {Reading::Kind::date, *day};
    if (const icu::DateFormat* carrying = readers->carrying())
        if (const auto carried = parse(*carrying))
            return {Reading::Kind::impossibleDay, *carried};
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
