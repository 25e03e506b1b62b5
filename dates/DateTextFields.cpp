#include "DateTextFields.h"

#include "DatePatternParts.h"
#include "LocaleDateStyles.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <optional>

namespace quorvel {

namespace {

bool isDigit(UChar32 c)
{
    return u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}

// Letters and the marks written on them (vowel signs, points).
bool isLetter(UChar32 c)
{
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

icu::UnicodeString unicode(const QString& text)
{
    return icu::UnicodeString(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<int32_t>(text.size()));
}

// The letters that begin the text ("ren" of "ren d('a')"), or that end it.
QString leadingLetters(const QString& text)
{
    qsizetype end = 0;
    while (end < text.size() && isLetter(text.at(end).unicode()))
        ++end;
    return text.left(end);
}

QString trailingLetters(const QString& text)
{
    qsizetype start = text.size();
    while (start > 0 && isLetter(text.at(start - 1).unicode()))
        --start;
    return text.mid(start);
}

} // namespace

// The locale's month and weekday names, read by ICU's own lenient matching of the patterns "MMM" and "EEE" (as
// written in a date, abbreviated or full) and "LLL" and "ccc" (standing alone), and the letters its date
// styles glue before or after them ("ב" before a month in Hebrew, "ren" after one in Basque, "ที่" after a
// weekday in Thai).
struct DateTextFields::Names {
    struct Kind {
        std::array<std::unique_ptr<icu::SimpleDateFormat>, 2> formats;
        UCalendarDateFields field;
        std::vector<icu::UnicodeString> gluedBefore; // the empty text first
        std::vector<icu::UnicodeString> gluedAfter;
    };
    Kind months;
    Kind weekdays;
    std::unique_ptr<icu::Calendar> calendar;

    struct Match {
        int value;   // the month, 1 to 12, or the weekday
        int32_t end; // where the name and the letters glued after it end
    };

    // The name starting at `start` (after letters glued before it) that reaches past `after` and ends where a
    // word ends, or where letters glued after it do; the longest such.
    std::optional<Match> at(const Kind& kind, const icu::UnicodeString& text, int32_t start, int32_t after) const
    {
        const auto endsWord = [&](int32_t end) { return end >= text.length() || !isLetter(text.char32At(end)); };
        std::optional<Match> longest;
        for (const icu::UnicodeString& before : kind.gluedBefore) {
            if (text.compare(start, before.length(), before) != 0)
                continue;
            for (const auto& format : kind.formats) {
                calendar->clear();
                icu::ParsePosition position(start + before.length());
                format->parse(text, *calendar, position);
                int32_t end = position.getIndex();
                if (position.getErrorIndex() >= 0 || end <= after || end <= start + before.length())
                    continue;
                if (!endsWord(end)) {
                    // A name that only begins the word ("Jun" of "Junk") counts only with what is glued to it.
                    const auto glued = std::find_if(kind.gluedAfter.begin(), kind.gluedAfter.end(), [&](const auto& g) {
                        return text.compare(end, g.length(), g) == 0 && endsWord(end + g.length());
                    });
                    if (glued == kind.gluedAfter.end())
                        continue;
                    end += glued->length();
                }
                if (longest && end <= longest->end)
                    continue;
                UErrorCode status = U_ZERO_ERROR;
                const int32_t value = calendar->get(kind.field, status);
                if (U_SUCCESS(status))
                    longest = Match{kind.field == UCAL_MONTH ? value + 1 : value, end};
            }
        }
        return longest;
    }
};

DateTextFields::DateTextFields() : m_localeId(QString::fromLatin1(icu::Locale::getDefault().getName())) {}

std::unique_ptr<DateTextFields::Names> DateTextFields::makeNames(const QString& localeId)
{
    auto names = std::make_unique<Names>();
    const icu::Locale locale(localeId.toLatin1().constData());
    const auto make = [&](Names::Kind& kind, UCalendarDateFields field, const char16_t* inDate,
                          const char16_t* standingAlone) {
        kind.field = field;
        kind.gluedBefore.emplace_back();
        const std::array<const char16_t*, 2> patterns{inDate, standingAlone};
        for (size_t i = 0; i < patterns.size(); ++i) {
            UErrorCode status = U_ZERO_ERROR;
            auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(patterns[i]), locale, status);
            if (U_FAILURE(status))
                return false;
            format->setLenient(true);
            kind.formats[i] = std::move(format);
        }
        return true;
    };
    if (!make(names->months, UCAL_MONTH, u"MMM", u"LLL") || !make(names->weekdays, UCAL_DAY_OF_WEEK, u"EEE", u"ccc"))
        return nullptr;

    // The letters each style glues to a name field, without a space or mark between them.
    for (const QString& pattern : LocaleDateStyles::patterns(localeId)) {
        const auto parts = DatePatternParts::of(pattern);
        for (size_t i = 0; i < parts.size(); ++i) {
            const auto& part = parts[i];
            Names::Kind* kind = nullptr;
            if ((part.letter == u'M' || part.letter == u'L') && part.count >= 3)
                kind = &names->months;
            else if ((part.letter == u'E' || part.letter == u'c') && part.count >= 3)
                kind = &names->weekdays;
            if (!kind)
                continue;
            const auto add = [](std::vector<icu::UnicodeString>& glued, const QString& letters) {
                if (!letters.isEmpty() && std::find(glued.begin(), glued.end(), unicode(letters)) == glued.end())
                    glued.push_back(unicode(letters));
            };
            if (i > 0 && !parts[i - 1].isField())
                add(kind->gluedBefore, trailingLetters(parts[i - 1].literal));
            if (i + 1 < parts.size() && !parts[i + 1].isField())
                add(kind->gluedAfter, leadingLetters(parts[i + 1].literal));
        }
    }

    names->calendar.reset(names->months.formats[0]->getCalendar()->clone());
    if (!names->calendar)
        return nullptr;
    return names;
}

const DateTextFields::Names* DateTextFields::names() const
{
    // Each thread keeps the names of the last locale it read, which its readers use one at a time: making them
    // costs more than reading a file's dates.
    struct Kept {
        QString localeId;
        std::unique_ptr<Names> names;
        bool made = false;
    };
    thread_local Kept kept;
    if (!kept.made || kept.localeId != m_localeId) {
        kept.names = makeNames(m_localeId);
        kept.localeId = m_localeId;
        kept.made = true;
    }
    return kept.names.get();
}

DateTextFields::~DateTextFields() = default;

std::vector<DateTextFields::Written> DateTextFields::scan(const QString& text, std::size_t limit, bool weekdays) const
{
    const icu::UnicodeString unicodeText = unicode(text);
    const int32_t length = unicodeText.length();
    const auto monthAt = [&](int32_t start, int32_t after) -> std::optional<Names::Match> {
        const Names* known = names();
        return known ? known->at(known->months, unicodeText, start, after) : std::nullopt;
    };
    const auto pastLetters = [&](int32_t index) {
        while (index < length && isLetter(unicodeText.char32At(index)))
            index = unicodeText.moveIndex32(index, 1);
        return index;
    };

    std::vector<Written> found;
    std::size_t ambiguous = 0;
    int32_t index = 0;
    while (index < length && found.size() < limit + ambiguous) {
        const UChar32 c = unicodeText.char32At(index);
        if (isDigit(c)) {
            const int32_t start = index;
            Field number;
            for (UChar32 d; index < length && isDigit(d = unicodeText.char32At(index));
                 index = unicodeText.moveIndex32(index, 1)) {
                number.digits.append(QChar(u'0' + u_charDigitValue(d)));
                number.westernDigits = number.westernDigits && d >= u'0' && d <= u'9';
            }
            if (index < length && isLetter(unicodeText.char32At(index))) {
                if (const auto month = monthAt(start, index)) {
                    found.push_back({{Field::Kind::monthName, {}, true, month->value, start, month->end}, false});
                    index = month->end;
                    continue;
                }
                index = pastLetters(index); // a suffix: "1st", "3日"
            }
            number.start = start;
            number.end = index;
            found.push_back({std::move(number), false});
        } else if (isLetter(c)) {
            // A weekday's name may be or contain a month's ("Dydd Mawrth", "четвер"): the longer name is the one
            // written.
            const auto month = monthAt(index, index);
            const Names* known = names();
            const auto weekday = known ? known->at(known->weekdays, unicodeText, index, index) : std::nullopt;
            if (month && (!weekday || month->end >= weekday->end)) {
                const bool alsoWeekday = weekday && weekday->end == month->end;
                found.push_back({{Field::Kind::monthName, {}, true, month->value, index, month->end}, alsoWeekday});
                ambiguous += alsoWeekday ? 1 : 0;
                index = month->end;
            } else if (weekday) {
                if (weekdays)
                    found.push_back({{Field::Kind::weekdayName, {}, true, weekday->value, index, weekday->end}, false});
                index = weekday->end;
            } else {
                index = pastLetters(index);
            }
        } else {
            index = unicodeText.moveIndex32(index, 1);
        }
    }
    return found;
}

std::vector<std::vector<DateTextFields::Field>> DateTextFields::readings(const QString& text, std::size_t limit) const
{
    const std::vector<Written> found = scan(text, limit, false);
    const auto ambiguous = static_cast<std::size_t>(
        std::count_if(found.begin(), found.end(), [](const Written& w) { return w.alsoWeekday; }));

    // Every choice for the names that may be weekdays (the first three of them), passing them over first.
    const std::size_t choices = std::size_t(1) << std::min<std::size_t>(ambiguous, 3);
    std::vector<std::vector<Field>> result;
    for (std::size_t monthsChosen = 0; monthsChosen < choices; ++monthsChosen) {
        std::vector<Field> reading;
        std::size_t nameIndex = 0;
        for (const auto& [field, alsoWeekday] : found) {
            if (alsoWeekday && nameIndex < 3 && !(monthsChosen & (std::size_t(1) << nameIndex++)))
                continue;
            if (reading.size() < limit)
                reading.push_back(field);
        }
        if (std::find(result.begin(), result.end(), reading) == result.end())
            result.push_back(std::move(reading));
    }
    return result;
}

std::vector<DateTextFields::Written> DateTextFields::written(const QString& text, std::size_t limit) const
{
    return scan(text, limit, true);
}

std::vector<DateTextFields::Field> DateTextFields::fields(const QString& text, std::size_t limit) const
{
    return readings(text, limit).front();
}

bool DateTextFields::sameFields(const QString& a, const QString& b) const
{
    // Enough fields for any date with its time and weekday.
    constexpr std::size_t every = 16;
    const auto ofA = scan(a, every, true);
    const auto ofB = scan(b, every, true);
    if (ofA.size() != ofB.size())
        return false;
    const auto withoutZeros = [](const QString& digits) {
        qsizetype start = 0;
        while (start + 1 < digits.size() && digits[start] == u'0')
            ++start;
        return digits.mid(start);
    };
    const auto valueOf = [&](const Field& field) {
        return field.kind == Field::Kind::number ? withoutZeros(field.digits) : QString::number(field.month);
    };
    for (size_t i = 0; i < ofA.size(); ++i) {
        const Field& x = ofA[i].field;
        const Field& y = ofB[i].field;
        if ((x.kind == Field::Kind::weekdayName) != (y.kind == Field::Kind::weekdayName))
            return false;
        if (valueOf(x) == valueOf(y))
            continue;
        // A year written in two digits is the last two of any longer one (10542 of the Buddhist calendar as 42).
        const auto twoAndLonger = [](const Field& two, const Field& longer) {
            return two.kind == Field::Kind::number && longer.kind == Field::Kind::number && two.digits.size() == 2 &&
                   longer.digits.size() > 2 && longer.digits.endsWith(two.digits);
        };
        if (!twoAndLonger(x, y) && !twoAndLonger(y, x))
            return false;
    }
    return true;
}

bool DateTextFields::fitOrder(const std::vector<Field>& fields, const QString& order)
{
    const QString letters = QString(order).remove(u' ');
    if (fields.size() != 3 || letters.size() != 3)
        return false;
    for (size_t i = 0; i < fields.size(); ++i) {
        const QChar letter = letters[static_cast<qsizetype>(i)];
        if (fields[i].kind == Field::Kind::monthName) {
            if (letter != u'M')
                return false;
            continue;
        }
        if (letter == u'y')
            continue;
        int value = 0; // beyond 99 only its size matters
        for (const QChar digit : fields[i].digits)
            value = std::min(value * 10 + (digit.unicode() - u'0'), 100);
        if (value < 1 || value > (letter == u'M' ? 12 : 31))
            return false;
    }
    return true;
}

} // namespace quorvel
