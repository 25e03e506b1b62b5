/*
 * Supplies the default replay scenario, turns a scenario's day components into a range of
 * instants, and writes and reads its stored form. Dates are kept as year, month and day only, so
 * each scenario names the same days whichever calendar later reads it.
 */
#include "InvestmentScenario.h"

#include "JsonObjectReader.h"
#include "JsonWriter.h"

namespace quorvel {

namespace {

// Drops everything below the day, such as the time of day, so the stored components name a whole
// day.
DateComponents dayComponents(Date date, const Calendar& calendar)
{
    const DateComponents all = calendar.components(date);
    DateComponents day;
    day.year = all.year;
    day.month = all.month;
    day.day = all.day;
    return day;
}

} // namespace

const Decimal& InvestmentScenario::defaultAmount()
{
    static const Decimal amount = 1000;
    return amount;
}

const InvestmentScenario& InvestmentScenario::defaultScenario()
{
    // Computed once, on first use, from the calendar and clock at that moment; later changes to
    // either during the process do not alter it.
    static const InvestmentScenario scenario = [] {
        const Calendar calendar = Calendar::current();
        const Date now = Date::now();
        DateComponents back;
        // Going back 29 days and counting today gives 30 days with both ends included: from day 30
        // of a month, it steps back to day 1.
        back.day = -29;
        // If the calendar cannot step back, the scenario covers today alone.
        const Date from = calendar.adding(back, now).value_or(now);
        InvestmentScenario s;
        s.fromDateComponents = dayComponents(from, calendar);
        s.toDateComponents = dayComponents(now, calendar);
        s.quoteInterval = QuoteInterval::oneMinute;
        s.initialInvestment = defaultAmount();
        return s;
    }();
    return scenario;
}

std::optional<DateRange> InvestmentScenario::dateRange(const Calendar& calendar) const
{
    DateComponents dayAfterLast = toDateComponents;
    // The upper bound is the start of the day after the last day, so the last day is included
    // whole. A missing day counts as 0 and becomes 1. A day of 31 becomes 32, and turning that
    // into an instant is left to calendar.date.
    dayAfterLast.day = toDateComponents.day.value_or(0) + 1;
    const auto lower = calendar.date(fromDateComponents);
    const auto upper = calendar.date(dayAfterLast);
    if (!lower || !upper)
        return std::nullopt;
    // A hand-edited file can put the first day well after the last; never hand out a reversed range.
    if (*upper < *lower)
        return DateRange{*lower, *lower};
    return DateRange{*lower, *upper};
}

void InvestmentScenario::encode(JsonWriter& writer) const
{
    writer.startObject();
    // These member names must match the ones decode reads.
    writer.member("fromDateComponents", fromDateComponents);
    writer.member("toDateComponents", toDateComponents);
    writer.key("quoteInterval");
    quoteInterval.encode(writer);
    writer.member("initialInvestment", initialInvestment);
    writer.endObject();
}

InvestmentScenario InvestmentScenario::decode(const JsonObjectReader& object)
{
    InvestmentScenario s;
    s.fromDateComponents = object.required<DateComponents>("fromDateComponents");
    s.toDateComponents = object.required<DateComponents>("toDateComponents");
    s.quoteInterval = QuoteInterval::decode(object.required<JsonObjectReader>("quoteInterval").value());
    s.initialInvestment = object.required<Decimal>("initialInvestment");
    return s;
}

} // namespace quorvel
