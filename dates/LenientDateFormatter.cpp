#include "LenientDateFormatter.h"

#include "CalendarEras.h"
#include "DatePatternCheck.h"
#include "DatePatternFit.h"
#include "DatePatternParts.h"
#include "DateTextFields.h"
#include "IcuDateStyle.h"
#include "IsoDateConvention.h"
#include "LocaleCalendar.h"
#include "LocaleDateStyles.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/dtfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cfloat>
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

// Places two-digit years within 80 years before and 20 after `today`, in the format's calendar, as ICU places them
// from the clock; a calendar whose years are not read so (the Japanese one's, counted in eras) is left alone.
void startTwoDigitYears(icu::DateFormat& format, Date today)
{
    auto* simple = dynamic_cast<icu::SimpleDateFormat*>(&format);
    UErrorCode status = U_ZERO_ERROR;
    if (!simple || simple->get2DigitYearStart(status) == DBL_MIN)
        return;
    std::unique_ptr<icu::Calendar> calendar(format.getCalendar()->clone());
    calendar->setTime(today.secondsSince1970 * 1000.0, status);
    calendar->add(UCAL_YEAR, -80, status);
    const UDate start = calendar->getTime(status);
    if (U_SUCCESS(status))
        simple->set2DigitYearStart(start, status);
}

// Whether one of the default locale's four styles writes a two-digit year.
bool localeWritesTwoDigitYears()
{
    for (const QString& pattern : LocaleDateStyles::patterns())
        for (const DatePatternParts::Part& part : DatePatternParts::of(pattern))
            if (part.letter == u'y' && part.count == 2)
                return true;
    return false;
}

// Whether the default locale names the months of its calendar otherwise than the Gregorian months (the Persian and
// Islamic ones; the Buddhist calendar's are the Gregorian months).
bool localeNamesMonthsOfItsOwn()
{
    if (CalendarEras::localeIsGregorian())
        return false;
    const icu::Locale& locale = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
    if (U_FAILURE(status))
        return false;
    const icu::DateFormatSymbols own(locale, calendar->getType(), status);
    const icu::DateFormatSymbols gregorian(locale, "gregorian", status);
    if (U_FAILURE(status))
        return false;
    int32_t ownCount = 0;
    int32_t gregorianCount = 0;
    const icu::UnicodeString* ownNames = own.getMonths(ownCount);
    const icu::UnicodeString* gregorianNames = gregorian.getMonths(gregorianCount);
    if (ownCount != gregorianCount)
        return true;
    for (int32_t i = 0; i < ownCount; ++i)
        if (ownNames[i] != gregorianNames[i])
            return true;
    return false;
}

// The start, in the calendar's zone, of the day that readers working in UTC read at the instant.
Date startInZone(UDate milliseconds, const Calendar& calendar)
{
    const QDate day = LocaleCalendar::dayAt(Date(milliseconds / 1000.0));
    DateComponents components;
    components.year = day.year();
    components.month = day.month();
    components.day = day.day();
    return calendar.date(components).value_or(Date(milliseconds / 1000.0));
}

// The midnight, in UTC, of the day the instant falls on in the calendar's zone.
UDate midnightInUtc(Date date, const Calendar& calendar)
{
    const DateComponents components = calendar.components(date);
    const QDate day(static_cast<int>(components.year.value_or(0)), static_cast<int>(components.month.value_or(0)),
                    static_cast<int>(components.day.value_or(0)));
    return LocaleCalendar::midnight(day).secondsSince1970 * 1000.0;
}

// The order of the day, month and year fields of the pattern ("dMy"); empty without all three.
QString fieldOrder(const QString& pattern)
{
    QString order;
    for (const DatePatternParts::Part& part : DatePatternParts::of(pattern)) {
        const QChar letter = part.letter == u'L' ? u'M' : part.letter;
        if ((letter == u'd' || letter == u'M' || letter == u'y') && !order.contains(letter))
            order.append(letter);
    }
    return order.size() == 3 ? order : QString();
}

// Whether the pattern puts the day, month and year in the order of the locale's short style.
bool inShortStyleOrder(const QString& pattern)
{
    const QStringList styles = LocaleDateStyles::patterns();
    const QString order = fieldOrder(pattern);
    return !styles.isEmpty() && !order.isEmpty() && order == fieldOrder(styles.front());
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

        void setToday(Date today)
        {
            startTwoDigitYears(*days, today);
            calendar.reset(); // cloned again from `days`
        }
    };
    Readers inLocale; // in the locale's calendar
    // The pattern of the readers, from which the Gregorian ones are made when a text first needs them.
    QString pattern;
    // Whether the pattern puts the year first, so that its texts may be ISO dates.
    bool yearFirst = false;
    // Whether it asks for a year of four digits or of two.
    bool countsYearDigits = false;
    // Whether the locale writes two-digit years in one of its styles (th_TH's short one).
    bool writesTwoDigitYears = false;
    // Whether the pattern has an era field.
    bool namesEra = false;
    // Whether it puts the day, month and year in the order of the locale's short style.
    bool inShortStyleOrder = false;
    // Whether the months of the locale's calendar are named otherwise than the Gregorian ones.
    bool monthsOfItsOwn = false;
    // The readers of the pattern followed by an era, in the locale's calendar and in the Gregorian one, made when a
    // text that names an era where the pattern has none first needs them.
    mutable std::array<std::optional<std::optional<Readers>>, 2> withEra;
    mutable std::optional<std::optional<Readers>> gregorian;

    static std::optional<Readers> make(std::unique_ptr<icu::DateFormat> format)
    {
        if (!format)
            return std::nullopt;
        // Lenient, its calendar too: ICU's strict calendar also refuses a day of one digit where the pattern writes
        // two ("1/2/2024" in "dd/MM/yyyy").
        format->setLenient(true);
        // In UTC, whose days have no hour skipped or repeated: a time the user's zone skips (a midnight a
        // daylight-saving change leaves out) is read as written rather than moved to another hour, and the day it
        // names is then placed in the user's zone (startInZone).
        format->adoptTimeZone(icu::TimeZone::getGMT()->clone());
        Readers readers;
        const icu::Calendar* own = format->getCalendar();
        readers.limits = {own->getMaximum(UCAL_MONTH) + 1, own->getMaximum(UCAL_DATE)};
        readers.days = std::move(format);
        return readers;
    }

    // The readers of the pattern in the Gregorian calendar, with the locale's names and digits; null when the
    // pattern does not make one.
    const Readers* inGregorian(Date today) const
    {
        if (!gregorian) {
            icu::Locale locale = icu::Locale::getDefault();
            UErrorCode status = U_ZERO_ERROR;
            locale.setKeywordValue("calendar", "gregorian", status);
            gregorian = make(patterned(pattern, locale));
            if (*gregorian)
                (*gregorian)->setToday(today);
        }
        return *gregorian ? &**gregorian : nullptr;
    }

    // The readers of the pattern followed by its era ("d/M/yy G": "1/1/02 長保" is the second year of Chōhō, not of
    // the present era); null when the pattern does not make one.
    const Readers* eraFollowing(bool inGregorian, Date today) const
    {
        auto& made = withEra[inGregorian ? 1 : 0];
        if (!made) {
            icu::Locale locale = icu::Locale::getDefault();
            UErrorCode status = U_ZERO_ERROR;
            if (inGregorian)
                locale.setKeywordValue("calendar", "gregorian", status);
            made = make(patterned(pattern + QStringLiteral(" G"), locale));
            if (*made)
                (*made)->setToday(today);
        }
        return *made ? &**made : nullptr;
    }

    void setToday(Date today)
    {
        inLocale.setToday(today);
        for (auto* readers : {&gregorian, &withEra[0], &withEra[1]})
            if (*readers && **readers)
                (**readers)->setToday(today);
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
    auto inLocale = Icu::make(patterned(pattern, icu::Locale::getDefault()));
    if (!inLocale)
        return;
    m_icu = std::make_unique<Icu>();
    m_icu->inLocale = std::move(*inLocale);
    m_icu->pattern = pattern;
    m_icu->yearFirst = IsoDateConvention::isIsoPattern(pattern);
    m_icu->countsYearDigits = DatePatternFit::countsYearDigits(pattern);
    m_icu->writesTwoDigitYears = localeWritesTwoDigitYears();
    m_icu->namesEra = DatePatternParts::names(pattern, u'G');
    m_icu->inShortStyleOrder = inShortStyleOrder(pattern);
    m_icu->monthsOfItsOwn = localeNamesMonthsOfItsOwn();
    m_icu->setToday(m_today);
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
    if (auto readers = Icu::make(std::move(format))) {
        m_icu = std::make_unique<Icu>();
        m_icu->inLocale = std::move(*readers);
        m_icu->pattern = m_dateFormat;
        m_icu->yearFirst = IsoDateConvention::isIsoPattern(m_dateFormat);
        m_icu->countsYearDigits = DatePatternFit::countsYearDigits(m_dateFormat);
        m_icu->writesTwoDigitYears = localeWritesTwoDigitYears();
        m_icu->namesEra = DatePatternParts::names(m_dateFormat, u'G');
        m_icu->inShortStyleOrder = inShortStyleOrder(m_dateFormat);
        m_icu->monthsOfItsOwn = localeNamesMonthsOfItsOwn();
        m_icu->setToday(m_today);
        m_texts = std::make_unique<DateTextFields>();
    }
}

void LenientDateFormatter::setToday(Date today)
{
    m_today = today;
    if (m_icu)
        m_icu->setToday(today);
}

bool LenientDateFormatter::isIsoDate(const QString& text) const
{
    return m_icu && m_icu->yearFirst && IsoDateConvention::isIsoText(text);
}

bool LenientDateFormatter::withinReach(const Reading& reading) const
{
    return std::abs(reading.date.secondsSince(m_today)) <= reachInSeconds;
}

bool LenientDateFormatter::writtenAsLocaleWrites(const QString& text, const Reading& inLocale) const
{
    return (m_dateStyle || (m_icu->inShortStyleOrder && LocaleDateStyles::inShortStyleShape({text}))) &&
           localeWritesYearOf(text, inLocale);
}

bool LenientDateFormatter::localeWritesYearOf(const QString& text, const Reading& inLocale) const
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(m_icu->inLocale.days->getCalendar()->clone());
    calendar->setTime(midnightInUtc(inLocale.date, m_calendar), status);
    const int32_t year = calendar->get(UCAL_YEAR, status);
    if (U_FAILURE(status))
        return false;
    for (const DateTextFields::Field& field : m_texts->fields(text))
        if (field.kind == DateTextFields::Field::Kind::number && field.digits.toLongLong() == year)
            return true; // in full, as every locale writes years in one style or another
    return m_icu->writesTwoDigitYears;
}

LenientDateFormatter::Reading LenientDateFormatter::read(const QString& text) const
{
    if (!m_icu || text.isEmpty())
        return {};
    if (CalendarEras::localeIsGregorian()) {
        // An order of fields is guessed from a file, which may count its years in another calendar ("1405/08/13" of
        // a Persian statement): a day more than a century from today is no day it plainly says. ISO dates are
        // Gregorian, and a custom pattern or one of the locale's styles says how the years are counted.
        Reading reading = readInCalendar(text, false);
        if (m_fields && reading.kind == Reading::Kind::date && !withinReach(reading) && !isIsoDate(text))
            return farFromToday(std::move(reading));
        return reading;
    }
    if (const auto era = CalendarEras::namedIn(text)) {
        const bool inGregorian = *era == CalendarEras::Calendar::gregorian;
        // Where the pattern names no era, the text's own may follow the date, as the exporter writes it: it tells
        // the calendar, and in the Japanese one the years it counts.
        if (!m_fields && !m_icu->namesEra)
            if (Reading reading = readInCalendar(text, inGregorian, true);
                reading.kind != Reading::Kind::none && reading.kind != Reading::Kind::notOfFormat)
                return reading;
        return readInCalendar(text, inGregorian);
    }
    const bool iso = isIsoDate(text);
    // A two-digit year tells neither its century nor its calendar: the exporter's year-first patterns write it in
    // the Gregorian one.
    if (iso && IsoDateConvention::hasTwoDigitYear(text))
        return readInCalendar(text, true);
    const Reading inLocale = readInCalendar(text, false);
    const Reading inGregorian = readInCalendar(text, true);
    // A reading that says the text is no day of the pattern yields to one that reads a day; of two such, the
    // locale's says what was expected.
    const auto readsDay = [](const Reading& reading) {
        return reading.kind != Reading::Kind::none && reading.kind != Reading::Kind::notOfFormat;
    };
    if (!readsDay(inLocale))
        return readsDay(inGregorian) || inLocale.kind == Reading::Kind::none ? inGregorian : inLocale;
    if (!readsDay(inGregorian))
        return inLocale;
    const bool localeNear = withinReach(inLocale);
    const bool gregorianNear = withinReach(inGregorian);
    // The exporter writes year-first numbers as Gregorian days, near today or not; other programs of the locale
    // write its own years in them too.
    if (iso)
        return localeNear && !gregorianNear ? inLocale : inGregorian;
    if (localeNear != gregorianNear)
        return localeNear ? inLocale : inGregorian;
    Reading undecided = inLocale;
    if (!localeNear)
        return farFromToday(std::move(undecided));
    if (writtenAsLocaleWrites(text, inLocale))
        return inLocale;
    undecided.kind = Reading::Kind::nearInBothCalendars;
    undecided.writtenBack.clear();
    return undecided;
}

LenientDateFormatter::Reading LenientDateFormatter::farFromToday(Reading reading) const
{
    reading.kind = Reading::Kind::farInBothCalendars;
    reading.writtenBack.clear();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Calendar> calendar(m_icu->inLocale.days->getCalendar()->clone());
    calendar->setTime(midnightInUtc(reading.date, m_calendar), status);
    const int32_t year = calendar->get(UCAL_YEAR, status);
    const int32_t month = calendar->get(UCAL_MONTH, status) + 1;
    const int32_t day = calendar->get(UCAL_DATE, status);
    if (U_SUCCESS(status))
        reading.nearIn = CalendarEras::nearTodayIn(year, month, day, m_today.secondsSince1970, reachInSeconds);
    return reading;
}

LenientDateFormatter::Reading LenientDateFormatter::readInCalendar(const QString& text, bool gregorian,
                                                                   bool eraFollowing) const
{
    const Icu::Readers* readers = &m_icu->inLocale;
    if (eraFollowing)
        readers = m_icu->eraFollowing(gregorian, m_today);
    else if (gregorian)
        readers = m_icu->inGregorian(m_today);
    if (!readers)
        return {};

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
        // The month names are those of the locale's calendar: where its months are others than the Gregorian ones
        // ("دی" of the Persian calendar), a name tells the calendar.
        const bool named = std::any_of(fieldOrder->begin(), fieldOrder->end(), [](const DateTextFields::Field& field) {
            return field.kind == DateTextFields::Field::Kind::monthName;
        });
        if (named && gregorian && m_icu->monthsOfItsOwn)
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
    const auto startOfDay = [&](const Parsed& parsed) { return startInZone(parsed.milliseconds, m_calendar); };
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
            Reading reading{Reading::Kind::notOfFormat, day, {}};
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
                return notOfFormat(*fit.misfit, {Reading::Kind::notOfFormat, day, {}});
        return {Reading::Kind::date, day, {}};
    }

    // The numbers carried over: a number beyond its field ("2024-13-01"), or a day beyond its month's last
    // ("2021-02-30").
    const DatePatternFit fit = fitOf(read);
    if (fit.misfit)
        return notOfFormat(*fit.misfit, {Reading::Kind::notOfFormat, day, {}});
    if (fit.day && fit.month) {
        // The first of the month the text names, `day - 1` days before the day its numbers carried over to.
        calendar->add(UCAL_DATE, -(*fit.day - 1), status);
        const int32_t days = calendar->getActualMaximum(UCAL_DATE, status);
        if (U_SUCCESS(status) && *fit.day > days && calendar->get(UCAL_MONTH, status) + 1 == *fit.month) {
            Reading reading{Reading::Kind::impossibleDay, day, {}};
            reading.day = *fit.day;
            reading.daysInMonth = days;
            reading.month = monthAndYear(*calendar);
            return reading;
        }
    }
    // An order of fields has no field besides the three it was given, which fit.
    if (m_fields)
        return {Reading::Kind::date, day, {}};
    // The day as the pattern writes it, with the time read, must be the text read: a field that disagrees with the
    // others (a weekday, a year written twice) is not taken for them.
    return {Reading::Kind::writtenOtherwise, day, writtenBack};
}

std::optional<Date> LenientDateFormatter::dateFromString(const QString& text) const
{
    const Reading reading = read(text);
    if (reading.kind != Reading::Kind::date)
        return std::nullopt;
    return reading.date;
}

} // namespace quorvel
