/*
 * Turns quote intervals and price adjustments into the integer codes kept in the quote cache, and
 * turns a price-type code back into its adjustment by searching every adjustment for the one that
 * produces it.
 */
#include "QuoteCacheCodes.h"

namespace quorvel {

int64_t QuoteCacheCodes::intervalCode(QuoteInterval interval)
{
    switch (interval) {
    case QuoteInterval::oneMinute:
        return 11;
    case QuoteInterval::twoMinutes:
        return 12;
    case QuoteInterval::fiveMinutes:
        return 13;
    case QuoteInterval::fifteenMinutes:
        return 15;
    case QuoteInterval::thirtyMinutes:
        return 17;
    case QuoteInterval::ninetyMinutes:
        return 18;
    case QuoteInterval::oneHour:
        return 21;
    case QuoteInterval::oneDay:
        return 31;
    case QuoteInterval::fiveDays:
        return 35;
    case QuoteInterval::oneWeek:
        return 41;
    case QuoteInterval::oneMonth:
        return 51;
    case QuoteInterval::threeMonths:
        return 53;
    }
    // Reached only for a value outside the listed cases; no listed interval has code 0.
    return 0;
}

int64_t QuoteCacheCodes::priceTypeCode(QuoteQuery::PriceAdjustment adjustment)
{
    switch (adjustment) {
    case QuoteQuery::PriceAdjustment::marketNominalSnapshot:
        return 0;
    case QuoteQuery::PriceAdjustment::marketNominal:
        return 1;
    case QuoteQuery::PriceAdjustment::adjustedForSplits:
        return 2;
    case QuoteQuery::PriceAdjustment::adjustedForSplitsAndDividends:
        return 3;
    }
    // A value outside the listed cases gets 1, the same code as marketNominal.
    return 1;
}

std::optional<QuoteQuery::PriceAdjustment> QuoteCacheCodes::priceAdjustment(int64_t priceTypeCode)
{
    // Searches every adjustment rather than keeping a reverse table, so the two directions cannot
    // drift apart; a code no adjustment yields, such as 7, gives nullopt.
    for (const auto adjustment : QuoteQuery::allPriceAdjustments())
        if (QuoteCacheCodes::priceTypeCode(adjustment) == priceTypeCode)
            return adjustment;
    return std::nullopt;
}

} // namespace quorvel
