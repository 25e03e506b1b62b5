#pragma once
// The made-up daily market the benchmarks price their ledgers with: a bar for each weekday opening, its
// prices a few dollars around a base that wander by the day's index, so that every equity has a price on
// every trading day and the figures are the same at every run.
#include "Calendar.h"
#include "Date.h"
#include "Decimal.h"
#include "QuoteFetchResult.h"
#include "QuoteQuery.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace quorvel::bench {

// The instant at the given wall-clock minute of a day in the calendar's time zone.
inline Date instant(const Calendar& calendar, int64_t year, int64_t month, int64_t day, int64_t hour,
                    int64_t minute)
{
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    components.hour = hour;
    components.minute = minute;
    return *calendar.date(components);
}

// One daily bar per opening, of 6½ hours, around `baseCents`, with `durable` as the span the cache vouches for.
inline QuoteFetchResult dailyBars(const std::vector<Date>& opens, const DateRange& durable, int64_t baseCents)
{
    QuoteFetchResult result;
    result.prices = QuoteQuery::PriceAdjustment::marketNominal;
    result.durableDateRange = durable;
    result.quotes.emplace();
    for (std::size_t k = 0; k < opens.size(); ++k) {
        Quote quote;
        quote.fromDate = opens[k];
        quote.toDate = opens[k].addingSeconds(6.5 * 3600);
        const auto cents = baseCents + static_cast<int64_t>((k * 7919) % 389);
        quote.open = Decimal::fromParts(static_cast<uint64_t>(cents), -2, false);
        quote.close = Decimal::fromParts(static_cast<uint64_t>(cents + 7), -2, false);
        quote.low = Decimal::fromParts(static_cast<uint64_t>(cents - 11), -2, false);
        quote.high = Decimal::fromParts(static_cast<uint64_t>(cents + 13), -2, false);
        quote.volume = 100'000 + static_cast<int64_t>(k);
        result.quotes->push_back(std::move(quote));
    }
    return result;
}

} // namespace quorvel::bench
