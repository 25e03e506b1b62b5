#include "DatePatternFit.h"

#include "DatePatternParts.h"
#include "DateTextFields.h"

#include <algorithm>
#include <vector>

namespace quorvel {

namespace {

using Field = DateTextFields::Field;

// What one field of the pattern takes from the text.
struct Slot {
    enum class Kind { year, month, day, weekday, number, anything };
    Kind kind = Kind::anything;
    QString expected;
    int yearDigits = 0; // year: the digits expected, 4 or 2; 0 for any
    int low = 0;        // month, day, number: the range; high below low takes any number
    int high = -1;
    bool named = false; // weekday: written as a name
};

Slot number(const char* expected, int low, int high)
{
    return {Slot::Kind::number, QString::fromUtf8(expected), 0, low, high, false};
}

// The slot of a field of the pattern, or none for a field the text's fields do not show (an era, the name of a
// time of day).
std::optional<Slot> slotOf(const DatePatternParts::Part& part, DatePatternFit::Limits limits)
{
    switch (part.letter.unicode()) {
    case u'y':
    case u'u':
    case u'r': {
        if (part.count >= 4)
            return Slot{Slot::Kind::year, QStringLiteral("a year of four digits"), 4};
        // ICU reads two digits of "yy" (or "y") in the century around today, and four as they are.
        if (part.count == 2 && part.letter == u'y')
            return Slot{Slot::Kind::year, QStringLiteral("a year of two digits"), 2};
        return Slot{Slot::Kind::year, QStringLiteral("a year"), 0};
    }
    case u'M':
    case u'L':
        return Slot{Slot::Kind::month,
                    part.count <= 2 ? QStringLiteral("a month from 1 to %1").arg(limits.months)
                                    : QStringLiteral("a month"),
                    0, 1, limits.months};
    case u'd':
        return Slot{Slot::Kind::day, QStringLiteral("a day from 1 to %1").arg(limits.days), 0, 1, limits.days};
    case u'E':
        return Slot{Slot::Kind::weekday, QStringLiteral("a weekday"), 0, 1, 7, true};
    case u'e':
    case u'c':
        if (part.count >= 3)
            return Slot{Slot::Kind::weekday, QStringLiteral("a weekday"), 0, 1, 7, true};
        return Slot{Slot::Kind::weekday, QStringLiteral("a weekday from 1 to 7"), 0, 1, 7, false};
    case u'H':
        return number("an hour from 0 to 23", 0, 23);
    case u'k':
        return number("an hour from 1 to 24", 1, 24);
    case u'h':
        return number("an hour from 1 to 12", 1, 12);
    case u'K':
        return number("an hour from 0 to 11", 0, 11);
    case u'm':
        return number("a minute from 0 to 59", 0, 59);
    case u's':
        return number("a second from 0 to 59", 0, 59);
    case u'S':
        return number("a fraction of a second", 0, -1);
    case u'A':
        return number("the milliseconds of the day", 0, -1);
    default:
        return std::nullopt;
    }
}

std::vector<Slot> slotsOf(const QString& pattern, DatePatternFit::Limits limits, const DateTextFields& fields)
{
    std::vector<Slot> slotList;
    bool afterNumber = false; // the part before is a field written in digits
    for (const DatePatternParts::Part& part : DatePatternParts::of(pattern)) {
        if (part.isField()) {
            auto slot = slotOf(part, limits);
            afterNumber = slot && !slot->named && (slot->kind != Slot::Kind::month || part.count <= 2);
            if (slot)
                slotList.push_back(std::move(*slot));
            continue;
        }
        // Numbers and names in literal text stand in the text too, as the pattern writes them; letters written right
        // after a number are read with it ("30T10" of "dd'T'HH" holds no field of its own between the day and the
        // hour), so they are counted as the text will read them.
        const QString literal = QStringLiteral("“%1”").arg(part.literal.trimmed());
        const std::size_t count = afterNumber ? fields.written(QStringLiteral("0") + part.literal, 17).size() - 1
                                              : fields.written(part.literal, 16).size();
        for (std::size_t i = 0; i < count; ++i)
            slotList.push_back({Slot::Kind::anything, literal});
        afterNumber = false;
    }
    return slotList;
}

// The number's value; beyond a million only its size matters.
int valueOf(const Field& field)
{
    int value = 0;
    for (const QChar digit : field.digits)
        value = std::min(value * 10 + (digit.unicode() - u'0'), 1'000'000);
    return value;
}

bool inRange(const Slot& slot, int value)
{
    return slot.high < slot.low || (value >= slot.low && value <= slot.high);
}

bool fits(const Slot& slot, const DateTextFields::Written& written)
{
    const Field& field = written.field;
    const bool isNumber = field.kind == Field::Kind::number;
    switch (slot.kind) {
    case Slot::Kind::anything:
        return true;
    case Slot::Kind::year: {
        if (!isNumber)
            return false;
        const qsizetype digits = field.digits.size();
        if (slot.yearDigits == 4)
            return digits >= 4;
        if (slot.yearDigits == 2)
            return digits != 1 && digits != 3;
        return true;
    }
    case Slot::Kind::month:
        return field.kind == Field::Kind::monthName || (isNumber && inRange(slot, valueOf(field)));
    case Slot::Kind::weekday:
        if (slot.named)
            return field.kind == Field::Kind::weekdayName ||
                   (field.kind == Field::Kind::monthName && written.alsoWeekday);
        return isNumber && inRange(slot, valueOf(field));
    case Slot::Kind::day:
    case Slot::Kind::number:
        return isNumber && inRange(slot, valueOf(field));
    }
    return false;
}

// The text without the separators, spaces and marks that begin or end it.
QString withoutSeparators(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && !text[start].isLetterOrNumber())
        ++start;
    while (end > start && !text[end - 1].isLetterOrNumber())
        --end;
    return text.mid(start, end - start).toString();
}

} // namespace

DatePatternFit DatePatternFit::of(const QString& text, const QString& pattern, Limits limits,
                                  const DateTextFields& fields)
{
    DatePatternFit fit;
    const std::vector<Slot> slotList = slotsOf(pattern, limits, fields);
    const std::vector<DateTextFields::Written> written = fields.written(text, slotList.size());
    qsizetype fitUpTo = 0;
    for (std::size_t i = 0; i < slotList.size(); ++i) {
        const Slot& slot = slotList[i];
        if (i >= written.size()) {
            fit.misfit = Misfit{slot.expected, std::nullopt, withoutSeparators(QStringView(text).mid(fitUpTo))};
            return fit;
        }
        const Field& field = written[i].field;
        if (!fits(slot, written[i])) {
            fit.misfit = Misfit{slot.expected, i, text.mid(field.start, field.end - field.start)};
            return fit;
        }
        fitUpTo = field.end;
        if (slot.kind == Slot::Kind::month)
            fit.month = field.kind == Field::Kind::monthName ? field.month : valueOf(field);
        else if (slot.kind == Slot::Kind::day)
            fit.day = valueOf(field);
    }
    return fit;
}

bool DatePatternFit::countsYearDigits(const QString& pattern)
{
    for (const DatePatternParts::Part& part : DatePatternParts::of(pattern)) {
        if (!part.isField())
            continue;
        if ((part.letter == u'y' && (part.count == 2 || part.count >= 4)) ||
            ((part.letter == u'u' || part.letter == u'r') && part.count >= 4))
            return true;
    }
    return false;
}

} // namespace quorvel
