#pragma once

#include "QuoteInterval.h"
#include "QuoteQuery.h"

#include <cstdint>
#include <optional>

namespace quorvel {

// The integers the quote cache stores in its code columns. They are part of the file format: never
// renumber them.
struct QuoteCacheCodes {
    // The interval code of event coverage rows.
    static constexpr int64_t eventsInterval = 0;
    // The event types of the events table.
    static constexpr int64_t splitEvent = 1;
    static constexpr int64_t dividendEvent = 2;

    // 11 for one minute up to 53 for three months; not consecutive.
    static int64_t intervalCode(QuoteInterval interval);
    // The snapshot adjustment is 0 and the plain market price 1, unlike the enumeration's order.
    static int64_t priceTypeCode(QuoteQuery::PriceAdjustment adjustment);
    // The adjustment stored under a price-type code; nothing for a code no adjustment has.
    static std::optional<QuoteQuery::PriceAdjustment> priceAdjustment(int64_t priceTypeCode);
};

} // namespace quorvel
