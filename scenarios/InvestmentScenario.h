#pragma once

#include "Calendar.h"
#include "DateComponents.h"
#include "DateRange.h"
#include "Decimal.h"
#include "QuoteInterval.h"

#include <optional>

namespace quorvel {

class JsonObjectReader;
class JsonWriter;

// What a strategy is replayed over for one equity: a period of whole days (calendar-free components,
// turned into instants only in the calendar a caller gives), a quote interval and the cash deposited when
// the replay opens.
struct InvestmentScenario {
    DateComponents fromDateComponents; // first day, included
    DateComponents toDateComponents;   // last day, included
    QuoteInterval quoteInterval = QuoteInterval::oneMinute;
    Decimal initialInvestment;

    // 1000: the default scenario's investment and the default strategy's buy maxima.
    static const Decimal& defaultAmount();
    // The last 30 days of the user's calendar (as of its first use in this process), one-minute quotes,
    // 1000 invested.
    static const InvestmentScenario& defaultScenario();

    // From the start of the first day to the end of the last day in the calendar; nothing when the
    // calendar forms no instant for either. A first day after the day after the last day gives the empty
    // range at its start rather than a reversed one.
    std::optional<DateRange> dateRange(const Calendar& calendar) const;

    // The stored form: one object with all four members, each required when reading; the dates are
    // date-components objects and the interval its own components object.
    void encode(JsonWriter& writer) const;
    static InvestmentScenario decode(const JsonObjectReader& object);
};

} // namespace quorvel
