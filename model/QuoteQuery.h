#pragma once

#include "DateRange.h"
#include "EquityInfo.h"
#include "QuoteInterval.h"

#include <array>
#include <memory>
#include <variant>

#include <QString>

namespace quorvel {

// What a caller asks a quote provider for: an equity, a date range and a subject.
struct QuoteQuery {
    // The four ways prices and events can be expressed. The first two are nominal prices, the last two
    // prices adjusted for splits.
    enum class PriceAdjustment {
        marketNominal,         // as traded
        marketNominalSnapshot, // as traded, recorded from an equity's latest price
        adjustedForSplits,
        adjustedForSplitsAndDividends,
    };

    // The price history in the range, sampled at the interval, in that adjustment.
    struct Quotes {
        QuoteInterval interval;
        PriceAdjustment prices;
        friend bool operator==(const Quotes& a, const Quotes& b)
        {
            return a.interval == b.interval && a.prices == b.prices;
        }
    };
    // The quotes of the equity's current trading period; usingSnapshots lets snapshot quotes
    // (marketNominalSnapshot) answer.
    struct CurrentPeriodQuotes {
        bool usingSnapshots = false;
        friend bool operator==(const CurrentPeriodQuotes&, const CurrentPeriodQuotes&) = default;
    };
    // The splits and dividends in the range, in that adjustment, without quotes.
    struct EventsOnly {
        PriceAdjustment prices;
        friend bool operator==(const EventsOnly&, const EventsOnly&) = default;
    };
    // The splits and dividends in the range exactly as the source reports them.
    struct EventsWithoutAdjustment {
        friend bool operator==(const EventsWithoutAdjustment&, const EventsWithoutAdjustment&) = default;
    };
    using Subject = std::variant<Quotes, CurrentPeriodQuotes, EventsOnly, EventsWithoutAdjustment>;

    std::shared_ptr<EquityInfo> equity;
    DateRange dateRange;
    Subject seeking;

    // The four adjustments in order.
    static const std::array<PriceAdjustment, 4>& allPriceAdjustments();
    // The case name ("adjustedForSplits").
    static QString name(PriceAdjustment adjustment);

    // The query for the equity's current trading period: the recent trading period cut off at the recent
    // date, or the empty range at the distant past when either is unknown or the recent date comes before
    // the period.
    static QuoteQuery currentPeriod(std::shared_ptr<EquityInfo> equity, bool usingSnapshots);

    // Whether the query asks for every event of its equity: an events subject over exactly the equity's
    // full date range.
    bool isFullEventQuery() const;

    // The equities by the equity rule (not by pointer), then the range, then the subject.
    friend bool operator==(const QuoteQuery& a, const QuoteQuery& b);
};

} // namespace quorvel
