#pragma once

#include "DescribedError.h"
#include "DateComponents.h"

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace quorvel {

class JsonValue;
class JsonWriter;

// The sampling interval of a price history, from one minute to three months. Each interval is defined by
// one calendar field (minute 15, week of year 1…), which is also its stored form.
//
// Use it like an enumeration: QuoteInterval interval = QuoteInterval::oneDay; switch (interval) { … }.
class QuoteInterval {
public:
    enum Value : uint8_t {
        oneMinute,
        twoMinutes,
        fiveMinutes,
        fifteenMinutes,
        thirtyMinutes,
        ninetyMinutes,
        oneHour,
        oneDay,
        fiveDays,
        oneWeek,
        oneMonth,
        threeMonths,
    };

    // Thrown when stored date components match no interval (an extra field, or day 7 where week of year 1
    // is meant). Carries the components that were read; its text shows them as stored, with the key path
    // where they were read when one is given ("detailScenario.quoteInterval").
    class QuoteIntervalDecodingError : public std::exception, public DescribedError {
    public:
        explicit QuoteIntervalDecodingError(DateComponents invalidDateComponents, const std::string& path = {});
        const DateComponents& invalidDateComponents() const noexcept { return m_components; }
        const char* what() const noexcept override { return m_what.c_str(); }
        QString wholeDescription() const override { return m_description; }

    private:
        DateComponents m_components;
        QString m_description;
        std::string m_what;
    };

    constexpr QuoteInterval(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }

    // The twelve intervals in order, shortest first.
    static const std::array<QuoteInterval, 12>& allCases();
    // Every interval with its defining components, in the order of allCases(). Built once, read-only.
    static const std::array<std::pair<QuoteInterval, DateComponents>, 12>& dateComponentsTable();

    DateComponents dateComponents() const;
    // The interval whose components equal the given ones in every field, time zone included.
    // Throws QuoteIntervalDecodingError when none does.
    static QuoteInterval fromDateComponents(const DateComponents& components);

    // The stored form: the interval's date components as one value, e.g. {"minute":15}.
    void encode(JsonWriter& writer) const;
    // Reads that form back. Throws JsonError when the value is not a date-components object, and
    // QuoteIntervalDecodingError when its components match no interval.
    static QuoteInterval decode(const JsonValue& value);

private:
    Value m_value;
};

} // namespace quorvel

template <> struct std::hash<quorvel::QuoteInterval> {
    size_t operator()(quorvel::QuoteInterval interval) const noexcept
    {
        return std::hash<int>()(static_cast<quorvel::QuoteInterval::Value>(interval));
    }
};
