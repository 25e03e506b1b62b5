/*
 * Splits a date text into fields by walking it one code point at a time. A run of decimal digits
 * in any script becomes a number, its digits rewritten in ASCII. A run of letters is tried against
 * the default locale's month names through ICU's lenient parse of "MMM" and "LLL". MonthNames
 * holds the two formatters and the one calendar they parse into, all built once in the
 * constructor. When ICU cannot make them, only numbers are found. The walk stops once `limit`
 * fields are found, so text after them is never examined.
 */
#include "DateTextFields.h"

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
    // Only general category Nd counts, so Arabic-Indic or Thai digits are read as digits.
    return u_charType(c) == U_DECIMAL_DIGIT_NUMBER;
}

// Letters and the marks written on them (vowel signs, points).
bool isLetter(UChar32 c)
{
    // One mask test covers every letter category and every mark category.
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK)) != 0;
}

} // namespace

// The locale's month names, read by ICU's own lenient matching of the month patterns "MMM" (as written in a
// date, abbreviated or full) and "LLL" (standing alone).
struct DateTextFields::MonthNames {
    std::array<std::unique_ptr<icu::SimpleDateFormat>, 2> formats;
    std::unique_ptr<icu::Calendar> calendar;

    struct Match {
        int month;   // 1 to 12
        int32_t end; // where the name ends
    };

    // The month whose name starts at `start` and reaches past `after`, ending where a word ends.
    std::optional<Match> at(const icu::UnicodeString& text, int32_t start, int32_t after) const
    {
        // The longer parse of the two patterns wins. When both end at the same place, the first
        // one, "MMM", is kept.
        std::optional<Match> longest;
        for (const auto& format : formats) {
            // Clearing the calendar keeps a month left over from an earlier parse from being read
            // as this one's.
            calendar->clear();
            icu::ParsePosition position(start);
            format->parse(text, *calendar, position);
            const int32_t end = position.getIndex();
            // A parse that fails, or ends at or before `after`, is dropped. For a number, `after`
            // is where its digits end, so the name must take in more than the digits.
            if (position.getErrorIndex() >= 0 || end <= after || (longest && end <= longest->end))
                continue;
            if (end < text.length() && isLetter(text.char32At(end)))
                continue; // a name that only begins the word ("Jun" of "Junk")
            UErrorCode status = U_ZERO_ERROR;
            // UCAL_MONTH counts from 0, hence the + 1.
            const int32_t month = calendar->get(UCAL_MONTH, status);
            if (U_SUCCESS(status))
                longest = Match{month + 1, end};
        }
        return longest;
    }
};

DateTextFields::DateTextFields()
{
    auto names = std::make_unique<MonthNames>();
    const icu::Locale& locale = icu::Locale::getDefault();
    const std::array<const char16_t*, 2> patterns{u"MMM", u"LLL"};
    for (size_t i = 0; i < patterns.size(); ++i) {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(patterns[i]), locale, status);
        // If either formatter fails, m_monthNames stays null and fields() finds numbers only.
        if (U_FAILURE(status))
            return;
        format->setLenient(true);
        names->formats[i] = std::move(format);
    }
    // A single cloned calendar serves both formatters, because parse() writes into the calendar it
    // is given.
    names->calendar.reset(names->formats[0]->getCalendar()->clone());
    if (names->calendar)
        m_monthNames = std::move(names);
}

DateTextFields::~DateTextFields() = default;

std::vector<DateTextFields::Field> DateTextFields::fields(const QString& text, std::size_t limit) const
{
    const icu::UnicodeString unicode(reinterpret_cast<const char16_t*>(text.utf16()),
                                     static_cast<int32_t>(text.size()));
    const int32_t length = unicode.length();
    const auto monthAt = [&](int32_t start, int32_t after) -> std::optional<MonthNames::Match> {
        return m_monthNames ? m_monthNames->at(unicode, start, after) : std::nullopt;
    };
    const auto pastLetters = [&](int32_t index) {
        while (index < length && isLetter(unicode.char32At(index)))
            index = unicode.moveIndex32(index, 1);
        return index;
    };

    std::vector<Field> found;
    int32_t index = 0;
    // The walk stops once `limit` fields are found, even with text left.
    while (index < length && found.size() < limit) {
        const UChar32 c = unicode.char32At(index);
        if (isDigit(c)) {
            const int32_t start = index;
            Field number;
            for (UChar32 d; index < length && isDigit(d = unicode.char32At(index));
                 index = unicode.moveIndex32(index, 1)) {
                // u_charDigitValue gives 0 to 9 for a digit of any script, so "٣" becomes "3".
                // westernDigits turns false at the first digit outside ASCII.
                number.digits.append(QChar(u'0' + u_charDigitValue(d)));
                number.westernDigits = number.westernDigits && d >= u'0' && d <= u'9';
            }
            if (index < length && isLetter(unicode.char32At(index))) {
                // For "1月": the digits end at 1, and a name parsed from 0 ends at 2, which is past
                // 1, so a single month-name field stands for both characters and the number is
                // dropped.
                if (const auto month = monthAt(start, index)) {
                    found.push_back({Field::Kind::monthName, {}, true, month->month});
                    index = month->end;
                    continue;
                }
                index = pastLetters(index); // a suffix: "1st", "3日"
            }
            found.push_back(std::move(number));
        } else if (isLetter(c)) {
            // The name may have letters glued before it, as a pattern's literal ("בינו׳", in January).
            const int32_t wordEnd = pastLetters(index);
            // The whole word is tried first. Failing that, each later start inside the word is
            // tried, and a name counts only if it reaches the word's end.
            std::optional<MonthNames::Match> month = monthAt(index, index);
            for (int32_t start = unicode.moveIndex32(index, 1); !month && start < wordEnd;
                 start = unicode.moveIndex32(start, 1))
                if (const auto glued = monthAt(start, start); glued && glued->end >= wordEnd)
                    month = glued;
            if (month) {
                found.push_back({Field::Kind::monthName, {}, true, month->month});
                index = month->end;
            } else {
                // A word that holds no month name is skipped whole.
                index = wordEnd;
            }
        } else {
            // Punctuation, spaces and other symbols are skipped one code point at a time.
            index = unicode.moveIndex32(index, 1);
        }
    }
    return found;
}

} // namespace quorvel
