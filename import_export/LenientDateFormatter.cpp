#include "LenientDateFormatter.h"

#include "CalendarEras.h"
#include "DatePatternCheck.h"
#include "DatePatternFit.h"
#include "DateTextFields.h"
#include "IcuDateStyle.h"
#include "IsoDateConvention.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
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

// The value of the field that stands where the order ("y M d") has the letter: its number, or its month's.
int valueAt(const std::vector<DateTextFields::Field>& fields, const QString& order, QChar letter)
{
    for (size_t i = 0; i < fields.size() && static_cast<qsizetype>(2 * i) < order.size(); ++i) {
        if (order[static_cast<qsizetype>(2 * i)] != letter)
            continue;
        if (fields[i].kind == DateTextFields::Field::Kind::monthName)
            return fields[i].month;
        int value = 0; // beyond a million only its size matters
        for (const QChar digit : fields[i].digits)
            value = std::min(value * 10 + (digit.unicode() - u'0'), 1'000'000);
        return value;
    }
    return -1;
}

// The month and year of the calendar's day in English, with the calendar's own months ("February 2024", "Esfand
// 1401").
QString monthAndYear(const icu::Calendar& calendar)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale english("en");
    english.setKeywordValue("calendar", calendar.getType(), status);
    icu::SimpleDateFormat format(icu::UnicodeString(u"MMMM y"), english, status);
    if (U_FAILURE(status))
        return {};
    format.setCalendar(calendar);
    icu::UnicodeString text;
    format.format(calendar.getTime(status), text);
    if (U_FAILURE(status))
        return {};
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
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

// The reader of a pattern, lenient about separators, names and the width of numbers, whose calendar takes numbers
// beyond their fields and carries them over ("2021-02-30" is 2 March): what a text says is checked by writing the
// day back, and a text whose numbers do not write back is told apart from one that is no date at all.
struct LenientDateFormatter::Icu {
    struct Readers {
        std::unique_ptr<icu::DateFormat> days;
        DatePatternFit::Limits limits;
        // A copy of the reader's calendar to look at days with, made when a text first needs it.
        mutable std::unique_ptr<icu::Calendar> calendar;

        icu::Calendar* workCalendar() const
        {
            if (!calendar)
                calendar.reset(days->getCalendar()->clone());
            return calendar.get();
        }
    };
    Readers inLocale; // in the locale's calendar
    // The pattern of the readers, from which the Gregorian ones are made when a text first needs them.
    QString pattern;
    // Whether the pattern puts the year first, so that its texts may be ISO dates.
    bool yearFirst = false;
    // Whether it asks for a year of four digits or of two.
    bool countsYearDigits = false;
    mutable std::optional<std::optional<Readers>> gregorian;

    static std::optional<Readers> make(std::unique_ptr<icu::DateFormat> format, const Calendar& calendar)
    {
        if (!format)
            return std::nullopt;
        // Lenient, its calendar too: ICU's strict calendar also refuses a day of one digit where the pattern writes
        // two ("1/2/2024" in "dd/MM/yyyy").
        format->setLenient(true);
        format->adoptTimeZone(icu::TimeZone::createTimeZone(unicode(calendar.timeZoneId())));
        Readers readers;
        const icu::Calendar* own = format->getCalendar();
        readers.limits = {own->getMaximum(UCAL_MONTH) + 1, own->getMaximum(UCAL_DATE)};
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
    m_icu->countsYearDigits = DatePatternFit::countsYearDigits(pattern);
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
        m_icu->countsYearDigits = DatePatternFit::countsYearDigits(m_dateFormat);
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
    std::vector<std::vector<DateTextFields::Field>> readings;
    const std::vector<DateTextFields::Field>* fieldOrder = nullptr;
    if (m_fields) {
        // The fields in the pattern's order, as plain numbers between the pattern's own spaces: of the first
        // reading whose fields can stand there, else of the first with its month name, if any, where "M" is.
        readings = m_fields->readings(text);
        for (const auto& reading : readings) {
            if (reading.size() < 3 || !namesOnlyAtMonth(reading, m_dateFormat))
                continue;
            if (!fieldOrder)
                fieldOrder = &reading;
            if (DateTextFields::fitOrder(reading, m_dateFormat)) {
                fieldOrder = &reading;
                break;
            }
        }
        if (!fieldOrder)
            return {};
        QStringList numbers;
        for (const DateTextFields::Field& field : *fieldOrder)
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
    // What the pattern expects where the text gives something else, in the text's own words.
    const auto notOfFormat = [&](const DatePatternFit::Misfit& misfit, Reading reading) {
        reading.expected = misfit.expected;
        reading.found = misfit.found;
        if (fieldOrder && misfit.field && *misfit.field < fieldOrder->size()) {
            const DateTextFields::Field& field = (*fieldOrder)[*misfit.field];
            reading.found = text.mid(field.start, field.end - field.start);
        }
        return reading;
    };
    const auto fitOf = [&](const QString& dateText) {
        return DatePatternFit::of(dateText, m_dateFormat, readers->limits, *m_texts);
    };

    const auto parsed = parse(*readers->days);
    if (!parsed) {
        // A custom pattern or a style says what it expected where the text fails it; an order of fields reads
        // nothing it cannot place.
        if (!m_fields)
            if (const DatePatternFit fit = fitOf(text); fit.misfit)
                return notOfFormat(*fit.misfit, Reading{});
        return {};
    }
    const Date day = startOfDay(*parsed);
    // A custom pattern's date ends where the text's date does: letters or digits glued to it are no part of a day
    // ("15/03/2024xyz"), while text after a space or a mark passes (a time of day, and ISO's "T10:30").
    if (!m_fields && !m_dateStyle && parsed->end < text.size()) {
        const auto glued = [&](qsizetype i) { return i < text.size() && text[i].isLetterOrNumber(); };
        const qsizetype end = parsed->end;
        if (glued(end) && !(text[end] == u'T' && end + 1 < text.size() && text[end + 1].isDigit())) {
            qsizetype gluedEnd = end;
            while (glued(gluedEnd))
                ++gluedEnd;
            Reading reading{Reading::Kind::notOfFormat, day, chosen, {}};
            reading.expected = QStringLiteral("the date to end");
            reading.found = text.mid(end, gluedEnd - end);
            return reading;
        }
    }

    const QString read = written.left(parsed->end);
    icu::Calendar* calendar = readers->workCalendar();
    UErrorCode status = U_ZERO_ERROR;
    calendar->setTime(parsed->milliseconds, status);
    QString writtenBack;
    bool asWritten = false;
    if (m_fields) {
        // An order of fields gave only its three numbers: the day read is theirs unless they carried over.
        asWritten = calendar->get(UCAL_DATE, status) == valueAt(*fieldOrder, m_dateFormat, u'd') &&
                    calendar->get(UCAL_MONTH, status) + 1 == valueAt(*fieldOrder, m_dateFormat, u'M') &&
                    U_SUCCESS(status);
    } else {
        icu::UnicodeString back;
        readers->days->format(parsed->milliseconds, back);
        writtenBack = QString(reinterpret_cast<const QChar*>(back.getBuffer()), back.length());
        asWritten = m_texts->sameFields(read, writtenBack);
    }
    if (asWritten) {
        // The day the text says, unless its year has fewer digits than the pattern asks for ("24" in "yyyy", which
        // ICU reads as the year 24).
        if (m_icu->countsYearDigits && calendar->get(UCAL_YEAR, status) < 1000 && U_SUCCESS(status))
            if (const DatePatternFit fit = fitOf(read); fit.misfit)
                return notOfFormat(*fit.misfit, {Reading::Kind::notOfFormat, day, chosen, {}});
        return {Reading::Kind::date, day, chosen, {}};
    }

    // The numbers carried over: a number beyond its field ("2024-13-01"), or a day beyond its month's last
    // ("2021-02-30").
    const DatePatternFit fit = fitOf(read);
    if (fit.misfit)
        return notOfFormat(*fit.misfit, {Reading::Kind::notOfFormat, day, chosen, {}});
    if (fit.day && fit.month) {
        // The first of the month the text names, `day - 1` days before the day its numbers carried over to.
        calendar->add(UCAL_DATE, -(*fit.day - 1), status);
        const int32_t days = calendar->getActualMaximum(UCAL_DATE, status);
        if (U_SUCCESS(status) && *fit.day > days && calendar->get(UCAL_MONTH, status) + 1 == *fit.month) {
            Reading reading{Reading::Kind::impossibleDay, day, chosen, {}};
            reading.day = *fit.day;
            reading.daysInMonth = days;
            reading.month = monthAndYear(*calendar);
            return reading;
        }
    }
    // An order of fields has no field besides the three it was given, which fit.
    if (m_fields)
        return {Reading::Kind::date, day, chosen, {}};
    // The day as the pattern writes it, with the time read, must be the text read: a field that disagrees with the
    // others (a weekday, a year written twice) is not taken for them.
    return {Reading::Kind::writtenOtherwise, day, chosen, writtenBack};
}

std::optional<Date> LenientDateFormatter::dateFromString(const QString& text) const
{
    const Reading reading = read(text);
    if (reading.kind != Reading::Kind::date)
        return std::nullopt;
    return reading.date;
}

} // namespace quorvel
