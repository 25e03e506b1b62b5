/*
 * Gives queries their static helpers: the ordered list of adjustments and their case names. It
 * also builds the query for an equity's current trading period. The range is clipped from the
 * period and the recent date, with a safe empty default. isFullEventQuery() tests whether events
 * are asked for over the whole history. Equality compares equities by EquityInfo's own rule, not
 * by pointer.
 */
#include "QuoteQuery.h"

#include <algorithm>
#include <utility>

namespace quorvel {

const std::array<QuoteQuery::PriceAdjustment, 4>& QuoteQuery::allPriceAdjustments()
{
    // Listed in the enum's declaration order, so an index into this array matches the enumerator
    // order.
    static constexpr std::array<PriceAdjustment, 4> all{
        PriceAdjustment::marketNominal, PriceAdjustment::marketNominalSnapshot, PriceAdjustment::adjustedForSplits,
        PriceAdjustment::adjustedForSplitsAndDividends};
    return all;
}

QString QuoteQuery::name(PriceAdjustment adjustment)
{
    switch (adjustment) {
    case PriceAdjustment::marketNominal:
        return QStringLiteral("marketNominal");
    case PriceAdjustment::marketNominalSnapshot:
        return QStringLiteral("marketNominalSnapshot");
    case PriceAdjustment::adjustedForSplits:
        return QStringLiteral("adjustedForSplits");
    case PriceAdjustment::adjustedForSplitsAndDividends:
        return QStringLiteral("adjustedForSplitsAndDividends");
    }
    // Reached only for a value outside the four enumerators, which gets an empty name.
    return {};
}

QuoteQuery QuoteQuery::currentPeriod(std::shared_ptr<EquityInfo> equity, bool usingSnapshots)
{
    // Kept when there is no equity, no period, no recent date, or a recent date before the period.
    DateRange range = DateRange::emptyAtDistantPast();
    if (equity) {
        const auto period = equity->recentTradingPeriod();
        const auto recentDate = equity->recentDate();
        // With a period of 1 to 31 March and a recent date of 15 March, the range is 1 to 15
        // March. A recent date of 2 April leaves 1 to 31 March. A recent date equal to the lower
        // bound gives a one-point range. Only operator< on dates is needed.
        if (period && recentDate && !(*recentDate < period->lowerBound))
            range = {period->lowerBound, std::min(period->upperBound, *recentDate)};
    }
    return {std::move(equity), range, CurrentPeriodQuotes{usingSnapshots}};
}

bool QuoteQuery::isFullEventQuery() const
{
    const bool seeksEvents =
        std::holds_alternative<EventsOnly>(seeking) || std::holds_alternative<EventsWithoutAdjustment>(seeking);
    // Quotes subjects never count, and neither does an events query over anything but exactly the
    // full range, even a wider one.
    return seeksEvents && equity && dateRange == equity->fullDateRange();
}

bool operator==(const QuoteQuery& a, const QuoteQuery& b)
{
    // EquityInfo::Equal decides whether two pointers name the same equity, so two distinct objects
    // can make queries equal.
    return EquityInfo::Equal()(a.equity, b.equity) && a.dateRange == b.dateRange && a.seeking == b.seeking;
}

} // namespace quorvel
