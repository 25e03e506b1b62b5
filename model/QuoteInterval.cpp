#include "QuoteInterval.h"

#include "JsonValue.h"
#include "JsonWriter.h"

namespace quorvel {

namespace {

DateComponents minutes(int64_t n)
{
    DateComponents c;
    c.minute = n;
    return c;
}

DateComponents hours(int64_t n)
{
    DateComponents c;
    c.hour = n;
    return c;
}

DateComponents days(int64_t n)
{
    DateComponents c;
    c.day = n;
    return c;
}

DateComponents weeksOfYear(int64_t n)
{
    DateComponents c;
    c.weekOfYear = n;
    return c;
}

DateComponents months(int64_t n)
{
    DateComponents c;
    c.month = n;
    return c;
}

} // namespace

QuoteInterval::QuoteIntervalDecodingError::QuoteIntervalDecodingError(DateComponents invalidDateComponents)
    : m_components(std::move(invalidDateComponents))
{
}

const char* QuoteInterval::QuoteIntervalDecodingError::what() const noexcept
{
    return "The operation couldn\u2019t be completed.";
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
    return fromDateComponents(value.as<DateComponents>());
}

} // namespace quorvel
