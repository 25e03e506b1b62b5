#include "TypedDay.h"

#include "QuotedText.h"

#include <tuple>
#include <vector>

namespace quorvel {

namespace {

using Part = TypedDay::Part;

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

// The year within 80 years before and 20 years after today that ends in the two digits, as the short date
// style reads a two-digit year: the first such day on or after today's day 80 years ago.
int yearOfTwoDigits(int twoDigits, int month, int day, QDate today)
{
    const QDate windowStart = today.addYears(-80);
    int year = windowStart.year() - windowStart.year() % 100 + twoDigits;
    if (std::tuple(year, month, day) < std::tuple(windowStart.year(), windowStart.month(), windowStart.day()))
        year += 100;
    return year;
}

} // namespace

std::optional<TypedDay::Order> TypedDay::numericOrder(const QString& displayFormat)
{
    Order order{};
    int found = 0;
    bool quoted = false;
    for (qsizetype i = 0; i < displayFormat.size();) {
        const QChar c = displayFormat[i];
        if (c == u'\'') {
            quoted = !quoted;
            ++i;
            continue;
        }
        if (quoted || !c.isLetter()) {
            ++i;
            continue;
        }
        qsizetype run = 1;
        while (i + run < displayFormat.size() && displayFormat[i + run] == c)
            ++run;
        i += run;
        Part part;
        if (c == u'y' && run != 3)
            part = Part::year;
        else if (c == u'M' && run <= 2)
            part = Part::month;
        else if (c == u'd' && run <= 2)
            part = Part::day;
        else
            return std::nullopt; // a name, or a field of another kind
        for (int j = 0; j < found; ++j)
            if (order[static_cast<size_t>(j)] == part)
                return std::nullopt;
        if (found == 3)
            return std::nullopt;
        order[static_cast<size_t>(found++)] = part;
    }
    if (found != 3)
        return std::nullopt;
    return order;
}

TypedDay::Reading TypedDay::read(const QString& text, const Field& field, QDate today)
{
    // Every message names the text as typed; the arguments go in one pass, so that a "%2" typed stays as it is.
    const QString typed = text.trimmed();
    const QString typedShown = visibleText(typed);
    const auto refused = [](QString why) { return Reading{std::nullopt, std::move(why)}; };
    const std::optional<Order> order = numericOrder(field.displayFormat);
    const auto shown = [&](QDate d) { return field.locale.toString(d, field.displayFormat); };
    const QString notADay = QStringLiteral("“%1” is not a day. Type the %2, as in %3.")
                                .arg(typedShown, order ? partNames(*order) : QStringLiteral("day"), shown(field.shown));
    if (!order)
        return refused(notADay);

    // The runs of digits, in ASCII; a letter anywhere makes the text no day.
    std::vector<QString> numbers;
    bool inNumber = false;
    for (const QChar c : typed) {
        if (c.isLetter())
            return refused(notADay);
        if (!c.isDigit()) {
            inNumber = false;
            continue;
        }
        if (!inNumber)
            numbers.emplace_back();
        numbers.back().append(QChar(u'0' + c.digitValue()));
        inNumber = true;
    }
    if (numbers.size() < 2 || numbers.size() > 3)
        return refused(notADay);

    // Two numbers are the month and the day, in the order of the form; the year stays that of the day shown.
    std::optional<QString> yearDigits, monthDigits, dayDigits;
    size_t next = 0;
    for (const Part part : *order) {
        if (part == Part::year && numbers.size() == 2)
            continue;
        const QString& digits = numbers[next++];
        (part == Part::year ? yearDigits : part == Part::month ? monthDigits : dayDigits) = digits;
    }
    if (monthDigits->size() > 2 || dayDigits->size() > 2)
        return refused(notADay);
    if (yearDigits && yearDigits->size() != 2 && yearDigits->size() != 4)
        return refused(QStringLiteral("“%1” is not a day: type the year with four digits.").arg(typedShown));

    const int month = monthDigits->toInt();
    const int day = dayDigits->toInt();
    if (month < 1 || month > 12)
        return refused(
            QStringLiteral("“%1” is not a day: there is no month %2.").arg(typedShown, QString::number(month)));
    if (day < 1)
        return refused(QStringLiteral("“%1” is not a day: days are counted from 1.").arg(typedShown));
    const int year = !yearDigits               ? field.shown.year()
                     : yearDigits->size() == 2 ? yearOfTwoDigits(yearDigits->toInt(), month, day, today)
                                               : yearDigits->toInt();
    const auto beforeFirst = [&] {
        return refused(
            QStringLiteral("“%1” is before %2, the first day this field takes.").arg(typedShown, shown(field.first)));
    };
    if (year < 1) // "0000": the calendar has no year 0, and every field starts later
        return field.first.isValid() ? beforeFirst() : refused(notADay);
    const int daysInMonth = QDate(year, month, 1).daysInMonth();
    if (day > daysInMonth)
        return refused(QStringLiteral("“%1” is not a day: that month has only %2 days.")
                           .arg(typedShown, QString::number(daysInMonth)));

    const QDate date(year, month, day);
    if (field.first.isValid() && date < field.first)
        return beforeFirst();
    if (field.last.isValid() && date > field.last)
        return refused(
            QStringLiteral("“%1” is after %2, the last day this field takes.").arg(typedShown, shown(field.last)));
    return Reading{date, QString()};
}

} // namespace quorvel
