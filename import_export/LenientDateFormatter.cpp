#include "LenientDateFormatter.h"

#include "DateTextFields.h"
#include "IsoDateConvention.h"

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

} // namespace

// Two readers of the same pattern, both lenient about separators and names: one whose calendar takes
// only real days, and one whose calendar carries impossible days over, which tells them apart from text
// that is no date at all.
struct LenientDateFormatter::Icu {
    struct Readers {
        std::unique_ptr<icu::SimpleDateFormat> days;
        std::unique_ptr<icu::SimpleDateFormat> carryingOver;
    };
    Readers inLocale;  // in the locale's calendar, or the Gregorian one for an ISO pattern
    Readers gregorian; // for an order of fields that puts the year first: its ISO texts

    static std::optional<Readers> make(const QString& pattern, const icu::Locale& locale, const Calendar& calendar)
    {
        Readers readers;
        for (auto* format : {&readers.days, &readers.carryingOver}) {
            UErrorCode status = U_ZERO_ERROR;
            auto reader = std::make_unique<icu::SimpleDateFormat>(unicode(pattern), locale, status);
            if (U_FAILURE(status))
                return std::nullopt;
            reader->setLenient(true);
            reader->adoptTimeZone(icu::TimeZone::createTimeZone(unicode(calendar.timeZoneId())));
            *format = std::move(reader);
        }
        readers.days->setCalendarLenient(false);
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
    m_icu.reset();
    if (pattern.isEmpty())
        return;
    const bool fieldOrder = isFieldOrder(pattern);
    const icu::Locale gregorian(IsoDateConvention::localeId().toLatin1().constData());
    const bool iso = !fieldOrder && IsoDateConvention::isIsoPattern(pattern);
    auto inLocale = Icu::make(pattern, iso ? gregorian : icu::Locale::getDefault(), m_calendar);
    if (!inLocale)
        return;
    auto made = std::make_unique<Icu>();
    made->inLocale = std::move(*inLocale);
    if (fieldOrder && pattern[0] == u'y') {
        auto isoReaders = Icu::make(pattern, gregorian, m_calendar);
        if (!isoReaders)
            return;
        made->gregorian = std::move(*isoReaders);
    }
    m_icu = std::move(made);
    // Made anew, as the readers are, so that month names are those of the locale in force now.
    m_fields = isFieldOrder(pattern) ? std::make_unique<DateTextFields>() : nullptr;
}

LenientDateFormatter::Reading LenientDateFormatter::read(const QString& text) const
{
    if (!m_icu || text.isEmpty())
        return {};
    QString written = text;
    const Icu::Readers* readers = &m_icu->inLocale;
    if (isFieldOrder(m_dateFormat)) {
        // The fields in the pattern's order, as plain numbers between the pattern's own spaces.
        const auto fields = m_fields->fields(text);
        if (fields.size() < 3)
            return {};
        QStringList numbers;
        for (size_t i = 0; i < fields.size(); ++i) {
            const DateTextFields::Field& field = fields[i];
            if (field.kind == DateTextFields::Field::Kind::number) {
                numbers.append(field.digits);
            } else if (m_dateFormat[static_cast<qsizetype>(2 * i)] == u'M') {
                numbers.append(QString::number(field.month));
            } else {
                return {}; // a month name where the day or the year stands
            }
        }
        written = numbers.join(u' ');
        if (m_icu->gregorian.days && IsoDateConvention::isIsoText(fields, m_dateFormat))
            readers = &m_icu->gregorian;
    }
    const auto parse = [&](const icu::SimpleDateFormat& format) -> std::optional<Date> {
        icu::ParsePosition position(0);
        const UDate milliseconds = format.parse(unicode(written), position);
        if (position.getIndex() == 0 || position.getErrorIndex() >= 0 || !std::isfinite(milliseconds))
            return std::nullopt;
        return m_calendar.startOfDay(Date(milliseconds / 1000.0));
    };
    if (const auto day = parse(*readers->days))
        return {Reading::Kind::date, *day};
    if (const auto carried = parse(*readers->carryingOver))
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
