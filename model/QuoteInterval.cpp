/*
 * Maps each quote interval to the single calendar field that defines it and back through one
 * lookup table, and uses those components as the JSON form. Encoding writes the interval's
 * components. Decoding reads components and looks them up; on a miss it rethrows the error with
 * the value's key path, so the message shows where the bad value sat.
 */
#include "QuoteInterval.h"

#include "JsonValue.h"
#include "JsonWriter.h"
#include "QuotedText.h"

namespace quorvel {

namespace {

// A length in one unit: components with only that field set.
template <std::optional<int64_t> DateComponents::*unit> DateComponents length(int64_t n)
{
    DateComponents c;
    c.*unit = n;
    return c;
}

constexpr auto minutes = length<&DateComponents::minute>;
constexpr auto hours = length<&DateComponents::hour>;
constexpr auto days = length<&DateComponents::day>;
constexpr auto weeksOfYear = length<&DateComponents::weekOfYear>;
constexpr auto months = length<&DateComponents::month>;

} // namespace

QuoteInterval::QuoteIntervalDecodingError::QuoteIntervalDecodingError(DateComponents invalidDateComponents,
                                                                      const std::string& path)
    : m_components(std::move(invalidDateComponents))
{
    JsonWriter writer;
    writer.value(m_components);
    // The path passes through visibleText before it is quoted. With an empty path the message has
    // no location part at all.
    const QString where =
        path.empty() ? QString() : QStringLiteral(" at \"%1\"").arg(visibleText(QString::fromStdString(path)));
    m_description = QStringLiteral("The quote interval %1%2 is none of the intervals from one minute to three months.")
                        .arg(QString::fromUtf8(writer.data()), where);
    // what() returns a pointer into m_what, so the narrow copy is kept as a member for as long as
    // the error lives.
    m_what = m_description.toStdString();
}

const std::array<QuoteInterval, 12>& QuoteInterval::allCases()
{
    static constexpr std::array<QuoteInterval, 12> all{oneMinute,     twoMinutes,    fiveMinutes, fifteenMinutes,
                                                       thirtyMinutes, ninetyMinutes, oneHour,     oneDay,
                                                       fiveDays,      oneWeek,       oneMonth,    threeMonths};
    return all;
}

const std::array<std::pair<QuoteInterval, DateComponents>, 12>& QuoteInterval::dateComponentsTable()
{
    // Function-local static: initialised once, thread-safely, on first use.
    static const std::array<std::pair<QuoteInterval, DateComponents>, 12> table{{
        {oneMinute, minutes(1)},
        {twoMinutes, minutes(2)},
        {fiveMinutes, minutes(5)},
        {fifteenMinutes, minutes(15)},
        {thirtyMinutes, minutes(30)},
        {ninetyMinutes, minutes(90)},
        {oneHour, hours(1)},
        {oneDay, days(1)},
        {fiveDays, days(5)},
        {oneWeek, weeksOfYear(1)},
        {oneMonth, months(1)},
        {threeMonths, months(3)},
    }};
    return table;
}

DateComponents QuoteInterval::dateComponents() const
{
    // This is a linear scan over twelve entries, and the first entry whose interval matches gives
    // the answer.
    for (const auto& [interval, components] : dateComponentsTable())
        if (interval == m_value)
            return components;
    return {}; // unreachable: the table holds every case
}

QuoteInterval QuoteInterval::fromDateComponents(const DateComponents& components)
{
    for (const auto& [interval, intervalComponents] : dateComponentsTable())
        if (intervalComponents == components)
            return interval;
    throw QuoteIntervalDecodingError(components);
}

void QuoteInterval::encode(JsonWriter& writer) const
{
    writer.value(dateComponents());
}

QuoteInterval QuoteInterval::decode(const JsonValue& value)
{
    const auto components = value.as<DateComponents>();
    try {
        // fromDateComponents throws without a path; the catch replaces that error with one
        // carrying value.path(). A JsonError from value.as is raised before the try and passes
        // through untouched.
        return fromDateComponents(components);
    } catch (const QuoteIntervalDecodingError&) {
        throw QuoteIntervalDecodingError(components, value.path());
    }
}

} // namespace quorvel
