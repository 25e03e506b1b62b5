#include "TypedDay.h"

#include "CalendarEras.h"
#include "DatePatternParts.h"
#include "DateTextFields.h"
#include "LenientDateFormatter.h"
#include "QuotedText.h"

#include <algorithm>
#include <vector>

namespace quorvel {

namespace {

using Part = TypedDay::Part;
using Field = DateTextFields::Field;

// The parts' names in the field's order, for the instruction of a text that is no day ("month, day and year").
QString partNames(const TypedDay::Order& order)
{
    const auto name = [](Part part) {
        switch (part) {
        case Part::year:
            return QStringLiteral("year");
        case Part::month:
            return QStringLiteral("month");
        case Part::day:
            return QStringLiteral("day");
        }
        return QString();
    };
    return name(order[0]) + QStringLiteral(", ") + name(order[1]) + QStringLiteral(" and ") + name(order[2]);
}

// The letter of the part in an order of fields as the importer reads one ("M d y").
QChar letterOf(Part part)
{
    switch (part) {
    case Part::year:
        return u'y';
    case Part::month:
        return u'M';
    case Part::day:
        break;
    }
    return u'd';
}

// A number's value; beyond a million only its size matters.
int valueOf(const Field& field)
{
    int value = 0;
    for (const QChar digit : field.digits)
        value = std::min(value * 10 + (digit.unicode() - u'0'), 1'000'000);
    return value;
}

} // namespace

TypedDay::TypedDay() : m_writer(Calendar::utc()), m_fields(std::make_unique<DateTextFields>())
{
    const QString written = m_writer.pattern();
    m_order = order(written);
    for (const DatePatternParts::Part& part : DatePatternParts::of(written))
        if ((part.letter == u'M' || part.letter == u'L') && part.count >= 3)
            m_namesMonths = true;
}

TypedDay::~TypedDay() = default;

QString TypedDay::pattern() const
{
    return m_writer.pattern();
}

QString TypedDay::text(QDate day) const
{
    return day.isValid() ? m_writer.text(LocaleCalendar::midnight(day)) : QString();
}

std::optional<TypedDay::Order> TypedDay::order(const QString& pattern)
{
    Order order{};
    int found = 0;
    for (const DatePatternParts::Part& part : DatePatternParts::of(pattern)) {
        Part kind;
        if (part.letter == u'y')
            kind = Part::year;
        else if (part.letter == u'M' || part.letter == u'L')
            kind = Part::month;
        else if (part.letter == u'd')
            kind = Part::day;
        else
            continue; // literal text, an era, or a field a day field does not write
        if (found == 3 || std::find(order.begin(), order.begin() + found, kind) != order.begin() + found)
            return std::nullopt;
        order[static_cast<size_t>(found++)] = kind;
    }
    if (found != 3)
        return std::nullopt;
    return order;
}

TypedDay::Reading TypedDay::read(const QString& text, const Bounds& bounds, QDate today) const
{
    // Every message names the text as typed; the arguments go in one pass, so that a "%2" typed stays as it is.
    const QString typed = text.trimmed();
    const QString typedShown = visibleText(typed);
    const auto refused = [](QString why) { return Reading{std::nullopt, std::move(why)}; };
    const QString notADay =
        QStringLiteral("“%1” is not a day. Type the %2, as in %3.")
            .arg(typedShown, m_order ? partNames(*m_order) : QStringLiteral("day"), this->text(bounds.shown));
    if (!m_order)
        return refused(notADay);

    // Letters name an era, or a month where the field writes its name; any others make the text no day.
    const QString withoutEras = CalendarEras::withoutEras(typed);
    if (!m_namesMonths && std::any_of(withoutEras.begin(), withoutEras.end(), [](QChar c) { return c.isLetter(); }))
        return refused(notADay);
    const std::vector<Field> fields = m_fields->fields(withoutEras, 4);
    if (fields.size() < 2 || fields.size() > 3)
        return refused(notADay);

    // Two fields are the month and the day, in the order of the field; the year stays that of the day shown.
    const Field* yearField = nullptr;
    const Field* monthField = nullptr;
    const Field* dayField = nullptr;
    size_t next = 0;
    for (const Part part : *m_order) {
        if (part == Part::year && fields.size() == 2)
            continue;
        const Field& field = fields[next++];
        (part == Part::year ? yearField : part == Part::month ? monthField : dayField) = &field;
    }
    const auto isNumber = [](const Field* field) { return field->kind == Field::Kind::number; };
    if ((yearField && !isNumber(yearField)) || !isNumber(dayField) || dayField->digits.size() > 2 ||
        (isNumber(monthField) ? monthField->digits.size() > 2 : monthField->kind != Field::Kind::monthName))
        return refused(notADay);
    // Every recordable Gregorian year has four digits; other calendars count years of three (the Persian and Islamic
    // ones before the eleventh century) or five (the Buddhist one from 9457 on).
    const qsizetype yearDigits = yearField ? yearField->digits.size() : 4;
    if (yearDigits == 1 || (m_calendar.isGregorian() ? yearDigits != 2 && yearDigits != 4 : yearDigits > 5))
        return refused(QStringLiteral("“%1” is not a day: type the year with four digits.").arg(typedShown));

    const int month = isNumber(monthField) ? valueOf(*monthField) : monthField->month;
    const int day = valueOf(*dayField);
    if (month < 1 || month > m_calendar.mostMonths())
        return refused(
            QStringLiteral("“%1” is not a day: there is no month %2.").arg(typedShown, QString::number(month)));
    if (day < 1)
        return refused(QStringLiteral("“%1” is not a day: days are counted from 1.").arg(typedShown));
    if (day > m_calendar.mostDays())
        return refused(
            QStringLiteral("“%1” is not a day: no month has %2 days.").arg(typedShown, QString::number(day)));
    const auto beforeFirst = [&] {
        return refused(QStringLiteral("“%1” is before %2, the first day this field takes.")
                           .arg(typedShown, this->text(bounds.first)));
    };
    const auto shortMonth = [&](int days) {
        return refused(
            QStringLiteral("“%1” is not a day: that month has only %2 days.").arg(typedShown, QString::number(days)));
    };

    QDate date;
    if (!yearField) {
        // In the year of the day shown, in the locale's calendar.
        const LocaleCalendar::Day shown = m_calendar.dayOf(bounds.shown);
        const QDate first = m_calendar.normalizing({shown.era, shown.year, month, 1});
        if (const int days = m_calendar.daysInMonth(first); day > days)
            return shortMonth(days);
        date = m_calendar.normalizing({shown.era, shown.year, month, day});
    } else {
        if (valueOf(*yearField) < 1) // "0000": no calendar has a year 0, and every field starts later
            return bounds.first.isValid() ? beforeFirst() : refused(notADay);
        // Read as the importer reads an order of fields: the calendar its era names, else the one it is near in.
        QString fieldOrder;
        for (const Part part : *m_order)
            fieldOrder += (fieldOrder.isEmpty() ? QString() : QStringLiteral(" ")) + letterOf(part);
        LenientDateFormatter reader(Calendar::utc());
        reader.setToday(LocaleCalendar::midnight(today));
        reader.setDateFormat(fieldOrder);
        const LenientDateFormatter::Reading reading = reader.read(typed);
        using Kind = LenientDateFormatter::Reading::Kind;
        switch (reading.kind) {
        case Kind::date:
            date = LocaleCalendar::dayAt(reading.date);
            break;
        case Kind::farInBothCalendars: {
            // Near today in neither calendar: the day of the field's own calendar, in the era of today's.
            const int era = m_calendar.dayOf(today).era;
            const int year = valueOf(*yearField);
            const QDate first = m_calendar.normalizing({era, year, month, 1});
            if (const int days = m_calendar.daysInMonth(first); day > days)
                return shortMonth(days);
            date = m_calendar.normalizing({era, year, month, day});
            break;
        }
        case Kind::impossibleDay:
            return shortMonth(reading.daysInMonth);
        case Kind::nearInBothCalendars:
            return refused(QStringLiteral("“%1” is not a day: type the year with four digits.").arg(typedShown));
        case Kind::none:
        case Kind::writtenOtherwise:
        case Kind::notOfFormat:
            return refused(notADay);
        }
    }
    if (!date.isValid())
        return refused(notADay);
    if (bounds.first.isValid() && date < bounds.first)
        return beforeFirst();
    if (bounds.last.isValid() && date > bounds.last)
        return refused(QStringLiteral("“%1” is after %2, the last day this field takes.")
                           .arg(typedShown, this->text(bounds.last)));
    return Reading{date, QString()};
}

std::vector<TypedDay::Written> TypedDay::parts(const QString& text) const
{
    if (!m_order)
        return {};
    const std::vector<Field> fields = m_fields->fields(text, 4);
    if (fields.size() != 3)
        return {};
    std::vector<Written> written;
    for (size_t i = 0; i < fields.size(); ++i)
        written.push_back({(*m_order)[i], fields[i].start, fields[i].end});
    return written;
}

QDate TypedDay::stepped(QDate day, Part part, int steps) const
{
    switch (part) {
    case Part::year:
        return m_calendar.addingYears(day, steps);
    case Part::month:
        return m_calendar.addingMonths(day, steps);
    case Part::day:
        break;
    }
    return m_calendar.addingDays(day, steps);
}

} // namespace quorvel
