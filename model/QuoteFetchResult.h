#pragma once

#include "DateRange.h"
#include "EquityEvent.h"
#include "Quote.h"
#include "QuoteQuery.h"

#include <optional>
#include <vector>

namespace quorvel {

// A provider's answer to a QuoteQuery.
struct QuoteFetchResult {
    std::optional<std::vector<Quote>> quotes;          // in the provider's order
    std::optional<QuoteQuery::PriceAdjustment> prices; // the adjustment quotes are expressed in
    std::optional<std::vector<EquityEvent>> events;
    // Where the answer will not change when fetched again; the empty range at the distant past when
    // nowhere (the answer of a provider without data).
    DateRange durableDateRange = DateRange::emptyAtDistantPast();

    friend bool operator==(const QuoteFetchResult&, const QuoteFetchResult&) = default;
};

} // namespace quorvel
