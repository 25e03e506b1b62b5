#pragma once

#include "Decimal.h"
#include "EquityInfo.h"
#include "InvestmentStrategy.h"
#include "Quote.h"
#include "ScenarioPortfolio.h"
#include "YearMonthDay.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace quorvel {

// Replays an investment strategy bar by bar over an equity's quotes in a fresh scenario portfolio, trading
// through the ordinary ledger, and reports the portfolio it ends with, its value after every bar and how
// often it traded. Buy and hold is the same replay with InvestmentStrategy::buyAndHold().
//
// The analyzer's fields never change after creation and each replay has its own manager and portfolio, so
// any number of replays may run at once on any threads. A replay never waits for the main thread.
class ScenarioAnalyzer {
public:
    // A half-open range of quote indices.
    struct IndexRange {
        std::size_t lowerBound = 0;
        std::size_t upperBound = 0;

        friend bool operator==(const IndexRange&, const IndexRange&) = default;
    };

    struct Analysis {
        // The replay's portfolio: the opening transfer, the trades and the closing transfer.
        std::shared_ptr<ScenarioPortfolio> portfolio;
        // One value per bar of the replayed range, in bar order.
        std::vector<Decimal> portfolioValues;
        // The close of the last bar with prices; 0 when none had.
        Decimal lastClosePrice;
        int totalTradesMade = 0;
        // Trading days on which at least one trade was recorded.
        int totalDaysTradedOn = 0;
        // Trading days among the bars that had prices.
        int totalTradingDays = 0;

        // The portfolio's total value ÷ the opening amount − 1, unrounded; NaN when the opening amount is 0.
        Decimal totalReturn() const;
        // The portfolio's total value − the opening amount, unrounded.
        Decimal netGain() const;
        // The amount of the first entry when it is a transfer, its cash amount when it is a trade, else 0.
        Decimal openingAmount() const;
        // Whether any bar of the range had prices. Without one nothing was invested: the ledger holds only the
        // closing entry, dated the distant past, and no return can be told.
        bool hasPrices() const { return totalTradingDays > 0; }
    };

    // What a replay throws when it is stopped before its range ends.
    struct Cancelled : std::exception {
        const char* what() const noexcept override;
    };

    ScenarioAnalyzer(std::shared_ptr<EquityInfo> equity, std::vector<Quote> quotes);
    // With trading-day numbers made before by makeTradingDayNumbers (one per quote).
    ScenarioAnalyzer(std::shared_ptr<EquityInfo> equity, std::vector<Quote> quotes,
                     std::vector<int64_t> tradingDayNumbers);
    virtual ~ScenarioAnalyzer();

    const std::shared_ptr<EquityInfo>& equity() const { return m_equity; }
    // As fetched, oldest first; never sorted here.
    const std::vector<Quote>& quotes() const { return m_quotes; }
    // One per quote: the number of its trading day (tradingDay) counted from 1 January 1970, so that the bars of one
    // session share a number.
    const std::vector<int64_t>& tradingDayNumbers() const { return m_tradingDayNumbers; }

    static std::vector<int64_t> makeTradingDayNumbers(const std::vector<Quote>& quotes, const EquityInfo& equity);

    // The trading day of a bar that starts at the instant: its day in the equity's calendar, on the wall clock of
    // the exchange. A session, its pre- and post-market hours included, lies within one such day wherever the zone
    // stands from UTC; the day UTC counts turns within the sessions of many (19:00 in New York, 9:00 in Tokyo).
    static YearMonthDay tradingDay(Date start, const Calendar& calendar);

    // Replays the strategy over the range (absent: every quote) starting from the initial investment in the
    // equity's currency. Throws ScenarioSinglePortfolioManager::EquityMissingQuoteProviderError when the
    // equity's provider is gone, whatever the ledger refuses (the replay stops there), and std::out_of_range
    // for a range that does not lie within the quotes. A stop requested through the token (from any thread) ends
    // the replay before its next bar with Cancelled.
    virtual Analysis analyze(std::optional<IndexRange> range, const InvestmentStrategy& strategy,
                             const Decimal& initialInvestment, std::stop_token stop = {}) const;

private:
    const std::shared_ptr<EquityInfo> m_equity;
    const std::vector<Quote> m_quotes;
    const std::vector<int64_t> m_tradingDayNumbers;
};

} // namespace quorvel
