/*
 * Checks a date pattern field by field over the parts DatePatternParts splits it into. Each field
 * letter gets a role, and the result records whether a year, month and day are named, which minute
 * or month letters stand among the other kind's fields, which letters can change the day read,
 * which are no date fields, and whether a quote is left open. reasons() words those findings and
 * refusal() wraps them in a message. meant() tries a rewrite that of() accepts, and settle() puts
 * that rewrite or a fallback in place of a stored pattern. Each entry point runs of() afresh on
 * its input.
 */
#include "DatePatternCheck.h"

#include "DatePatternParts.h"

#include <QStringList>

#include <algorithm>

namespace quorvel {

namespace {

// Harmless fields leave the day read alone, changesDay fields can move it, and unknown covers
// every letter no case below names.
enum class Role { year, month, day, harmless, changesDay, unknown };

// The letters of a time of the day, and of the parts of a date other than the month, by which the fields beside a
// minute or a month tell whether it stands among the time's or the date's fields.
constexpr QStringView timeLetters = u"HhkKmsSAabB";
constexpr QStringView dateLetters = u"yurYUdDFgwWQqGEec";

// Any letter not listed, in either case, comes out as unknown.
Role roleOf(QChar letter)
{
    switch (letter.unicode()) {
    case u'y':
    case u'u':
    case u'r':
        return Role::year;
    case u'M':
    case u'L':
        return Role::month;
    case u'd':
        return Role::day;
    // The era, weekdays (which must agree with the day) and times of the day, which the reader takes at its start.
    case u'G':
    case u'E':
    case u'e':
    case u'c':
    case u'a':
    case u'b':
    case u'B':
    case u'h':
    case u'H':
    case u'k':
    case u'K':
    case u'm':
    case u's':
    case u'S':
    case u'A':
        return Role::harmless;
    case u'Y':
    case u'w':
    case u'W':
    case u'D':
    case u'F':
    case u'g':
    case u'Q':
    case u'q':
    case u'U':
    case u'z':
    case u'Z':
    case u'O':
    case u'v':
    case u'V':
    case u'X':
    case u'x':
        return Role::changesDay;
    default:
        return Role::unknown;
    }
}

// Called only for changesDay letters; the default covers the seven zone letters z, Z, O, v, V, X
// and x.
QString nameOf(QChar letter)
{
    switch (letter.unicode()) {
    case u'Y':
        return QStringLiteral("the year of the week");
    case u'w':
        return QStringLiteral("the week of the year");
    case u'W':
        return QStringLiteral("the week of the month");
    case u'D':
        return QStringLiteral("the day of the year");
    case u'F':
        return QStringLiteral("the weekday’s place in the month");
    case u'g':
        return QStringLiteral("the Julian day");
    case u'Q':
    case u'q':
        return QStringLiteral("the quarter");
    case u'U':
        return QStringLiteral("the year of the sixty-year cycle");
    default:
        return QStringLiteral("the time zone");
    }
}

QString quoted(QChar letter)
{
    return u'“' + QString(letter) + u'”';
}

// "a", "a and b", "a, b and c".
QString listed(const QStringList& items)
{
    // An empty list gives an empty string, and a single item is returned as it is.
    if (items.size() <= 1)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + items.back();
}

bool isOutsideQuotes(const QString& pattern, qsizetype index)
{
    // An even count of apostrophes before the index means outside quotes; a doubled apostrophe
    // adds two and leaves the parity as it was.
    return pattern.left(index).count(u'\'') % 2 == 0;
}

// The pattern with each unquoted `from` written as `to`.
QString replacedOutsideQuotes(const QString& pattern, QChar from, QChar to)
{
    QString result = pattern;
    // Each apostrophe flips the state and is itself never replaced.
    bool quotedText = false;
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (result[i] == u'\'')
            quotedText = !quotedText;
        else if (!quotedText && result[i] == from)
            result[i] = to;
    }
    return result;
}

} // namespace

DatePatternCheck DatePatternCheck::of(const QString& pattern)
{
    DatePatternCheck check;
    // An odd count of apostrophes leaves a quote open.
    check.unclosedQuote = pattern.count(u'\'') % 2 != 0;
    std::vector<DatePatternParts::Part> fields;
    // Only fields are kept, so literal text between two fields does not stop them counting as
    // neighbours.
    for (DatePatternParts::Part& part : DatePatternParts::of(pattern))
        if (part.isField())
            fields.push_back(std::move(part));

    for (size_t i = 0; i < fields.size(); ++i) {
        const DatePatternParts::Part& field = fields[i];
        // The fields written next to this one, literal text between them aside.
        std::vector<const DatePatternParts::Part*> beside;
        if (i > 0)
            beside.push_back(&fields[i - 1]);
        if (i + 1 < fields.size())
            beside.push_back(&fields[i + 1]);
        const auto besideAny = [&](QStringView letters) {
            return std::any_of(beside.begin(), beside.end(),
                               [&](const auto* b) { return letters.contains(b->letter); });
        };
        const auto markMisplaced = [&] {
            // Each neighbour is recorded as its letter repeated its count times, such as "HH".
            Misplaced misplaced{field.letter, field.count, field.position, {}};
            for (const auto* b : beside)
                misplaced.beside.append(QString(b->count, b->letter));
            check.misplaced.push_back(std::move(misplaced));
        };
        switch (roleOf(field.letter)) {
        case Role::year:
            check.namesYear = true;
            break;
        case Role::month:
            // The month beside the time's fields and none of the date's stands where minutes go ("HH:MM").
            if (besideAny(timeLetters) && !besideAny(dateLetters))
                markMisplaced();
            else
                check.namesMonth = true;
            break;
        case Role::day:
            check.namesDay = true;
            break;
        case Role::harmless:
            // The minute beside the date's fields and none of the time's stands where the month goes ("dd/mm/yyyy").
            if (field.letter == u'm' && besideAny(dateLetters) && !besideAny(timeLetters))
                markMisplaced();
            break;
        case Role::changesDay:
            // Each letter is listed once, in the order it first appears, as is each unknown letter
            // below.
            if (!check.dayChangingLetters.contains(field.letter))
                check.dayChangingLetters.append(field.letter);
            break;
        case Role::unknown:
            if (!check.unknownLetters.contains(field.letter))
                check.unknownLetters.append(field.letter);
            break;
        }
    }
    return check;
}

bool DatePatternCheck::monthWrittenAsMinute() const
{
    return std::any_of(misplaced.begin(), misplaced.end(), [](const Misplaced& m) { return m.letter == u'm'; });
}

QString DatePatternCheck::reasons() const
{
    // Clauses run in a fixed order: missing parts, misplaced fields, day-changing letters, unknown
    // letters, the open quote; "HH:MM" starts with "it names no year, no month and no day of the
    // month".
    QStringList clauses;
    QStringList missing;
    if (!namesYear)
        missing.append(QStringLiteral("no year"));
    // A minute among the date's fields says why there is no month.
    if (!namesMonth && !monthWrittenAsMinute())
        missing.append(QStringLiteral("no month"));
    if (!namesDay)
        missing.append(QStringLiteral("no day of the month"));
    if (!missing.isEmpty())
        clauses.append(QStringLiteral("it names ") + listed(missing));
    for (const Misplaced& m : misplaced) {
        QStringList beside;
        for (const QString& field : m.beside)
            beside.append(u'“' + field + u'”');
        const bool minute = m.letter == u'm';
        // The field is named as the opposite of its letter's meaning: a misplaced "m" stands among
        // the date's fields, a misplaced "M" among the time's.
        clauses.append(QStringLiteral("%1 is the %2, yet “%3” stands among the %4’s fields, beside %5")
                           .arg(quoted(m.letter), minute ? QStringLiteral("minute") : QStringLiteral("month"),
                                m.written(), minute ? QStringLiteral("date") : QStringLiteral("time"), listed(beside)));
    }
    if (!dayChangingLetters.isEmpty()) {
        QStringList letters;
        for (const QChar letter : dayChangingLetters)
            letters.append(quoted(letter) + QStringLiteral(" (") + nameOf(letter) + u')');
        // The verb agrees with the number of letters listed.
        clauses.append(listed(letters) +
                       (letters.size() == 1 ? QStringLiteral(" changes the day") : QStringLiteral(" change the day")));
    }
    if (!unknownLetters.isEmpty()) {
        QStringList letters;
        for (const QChar letter : unknownLetters)
            letters.append(quoted(letter));
        clauses.append(
            listed(letters) +
            (letters.size() == 1 ? QStringLiteral(" is no date field") : QStringLiteral(" are no date fields")) +
            QStringLiteral(" (put other text in single quotes)"));
    }
    if (unclosedQuote)
        clauses.append(QStringLiteral("a quote is not closed"));
    return clauses.join(QStringLiteral("; "));
}

QString DatePatternCheck::refusal(const QString& pattern)
{
    // An accepted pattern gives an empty string.
    const DatePatternCheck check = of(pattern);
    if (check.accepted())
        return {};
    QString text = QStringLiteral("The date format “%1” is not taken: %2.").arg(pattern, check.reasons());
    // The same test that makes reasons() report a missing part; with nothing missing but a
    // misplaced field, the hint is only about M and m, and with neither there is no hint.
    if (!check.namesYear || !check.namesDay || (!check.namesMonth && !check.monthWrittenAsMinute()))
        text += QStringLiteral(" Write the year as “y”, the month as “M” and the day as “d”.");
    else if (!check.misplaced.empty())
        text += QStringLiteral(" Write the month as “M” and the minute as “m”.");
    return text;
}

std::optional<QString> DatePatternCheck::meant(const QString& pattern)
{
    const DatePatternCheck check = of(pattern);
    if (check.accepted())
        return std::nullopt;
    // Tells whether any of the letters stands outside quotes.
    const auto namesUnquoted = [&](const QString& letters) {
        for (qsizetype i = 0; i < pattern.size(); ++i)
            if (letters.contains(pattern[i]) && isOutsideQuotes(pattern, i))
                return true;
        return false;
    };
    QString candidate = pattern;
    // A minute among the date's fields is the month meant where no month stands there, and a month among the time's
    // fields the minute meant where no minute stands there.
    bool namesMinute = false;
    // A minute counts here only when it lies outside every misplaced run, so a misplaced "m" is
    // not taken for a real minute.
    for (qsizetype i = 0; i < pattern.size(); ++i)
        namesMinute = namesMinute ||
                      (pattern[i] == u'm' && isOutsideQuotes(pattern, i) &&
                       std::none_of(check.misplaced.begin(), check.misplaced.end(),
                                    [&](const Misplaced& m) { return i >= m.position && i < m.position + m.count; }));
    for (const Misplaced& m : check.misplaced) {
        const bool minute = m.letter == u'm';
        // A field is turned into the other kind only where the pattern does not already name that
        // kind, so no second month or minute is made.
        if (minute ? check.namesMonth : namesMinute)
            continue;
        // The candidate has the pattern's length, so the positions found in the pattern stay
        // valid: "dd/mm/yyyy HH:mm" becomes "dd/MM/yyyy HH:mm", since the last "mm" has only "HH"
        // beside it.
        for (qsizetype i = m.position; i < m.position + m.count; ++i)
            candidate[i] = minute ? u'M' : u'm';
    }
    // "Y" and "D" are taken as the calendar year and the day of the month only where those are
    // missing: "dd/MM/YYYY" becomes "dd/MM/yyyy".
    if (!check.namesYear && namesUnquoted(QStringLiteral("Y")))
        candidate = replacedOutsideQuotes(candidate, u'Y', u'y');
    if (!check.namesDay && namesUnquoted(QStringLiteral("D")))
        candidate = replacedOutsideQuotes(candidate, u'D', u'd');
    // Nothing is offered when no letter changed or the rewrite is still refused, for example
    // because an unknown letter remains.
    if (candidate == pattern || !of(candidate).accepted())
        return std::nullopt;
    return candidate;
}

// An accepted pattern is left alone; otherwise the pattern is always replaced, by the rewrite or
// by the fallback.
std::optional<QString> DatePatternCheck::settle(QString& pattern, bool& useDateFormatString, const QString& fallback)
{
    const DatePatternCheck check = of(pattern);
    if (check.accepted())
        return std::nullopt;
    // The pattern as stored is kept for the message, since the one passed in is overwritten.
    const QString stored = pattern;
    if (const auto candidate = meant(pattern)) {
        pattern = *candidate;
        // With the format string unused, the rewrite is applied silently and the flag stays as it
        // was.
        if (!useDateFormatString)
            return std::nullopt;
        // The reasons given are those found in the stored pattern, not in the rewrite.
        return QStringLiteral("The saved date format “%1” is read as “%2”: %3.").arg(stored, pattern, check.reasons());
    }
    pattern = fallback;
    if (!useDateFormatString)
        return std::nullopt;
    // With no rewrite, the format string is turned off, so the fallback is not used in its place.
    useDateFormatString = false;
    return QStringLiteral("The saved date format “%1” is set aside: %2.").arg(stored, check.reasons());
}

} // namespace quorvel
