/*
 * Replays an investment strategy over a stored series of quotes for one equity and reports the
 * resulting portfolio. The constructor pairs each quote with a trading-day number, either computed
 * from the equity's calendar or supplied by the caller. analyze walks a range of quotes in order.
 * It opens the portfolio with a deposit at the first fully priced quote, makes at most one trade
 * per quote, and closes with an empty transfer at the last priced date. Each call builds its own
 * single-portfolio manager, so repeated replays never see each other's trades.
 */
#include "ScenarioAnalyzer.h"

#include "Calendar.h"
#include "CurrencyAmount.h"
#include "ScenarioSinglePortfolioManager.h"
#include "SessionDays.h"

#include <stdexcept>
#include <utility>

namespace quorvel {

namespace {

using EventType = ScenarioPortfolio::Transaction::EventType;

Decimal whole(const Decimal& value)
{
    // Rounds to a whole number of shares: 1000 / 33 is 30.30…, which gives 30 shares.
    return value.rounded(0, Decimal::RoundingMode::down);
}

// Comparisons against a trigger: a trigger (or price) that left the decimal range is NaN and is never reached.
bool atOrBelow(const Decimal& price, const Decimal& trigger)
{
    return !price.isNaN() && !trigger.isNaN() && price <= trigger;
}

bool atOrAbove(const Decimal& price, const Decimal& trigger)
{
    return !price.isNaN() && !trigger.isNaN() && price >= trigger;
}

bool atLeastOne(const Decimal& count)
{
    // A trade needs at least one whole share, and a NaN count never trades.
    return !count.isNaN() && count >= Decimal(1);
}

const Decimal& minimum(const Decimal& a, const Decimal& b)
{
    // On a tie this returns a; b is chosen only when it is strictly smaller.
    return b < a ? b : a;
}

} // namespace

// The first transaction is normally the opening deposit recorded by analyze, so its amount is what
// was invested. If that entry is a trade, its cash disposed counts instead; with nothing replayed,
// the amount is 0.
Decimal ScenarioAnalyzer::Analysis::openingAmount() const
{
    if (!portfolio || portfolio->transactions().empty())
        return Decimal();
    const auto& kind = portfolio->transactions().front()->basic.kind;
    if (const auto* amount = kind.transferAmount())
        return amount->amount;
    if (const auto* trade = kind.trade())
        return trade->cashDisposed.amount;
    return Decimal();
}

Decimal ScenarioAnalyzer::Analysis::totalReturn() const
{
    const Decimal totalValue = portfolio ? portfolio->totalValue() : Decimal();
    // For example, 1000 invested and a final value of 1100 give 0.1, that is 10 %.
    return totalValue / openingAmount() - Decimal(1);
}

Decimal ScenarioAnalyzer::Analysis::netGain() const
{
    const Decimal totalValue = portfolio ? portfolio->totalValue() : Decimal();
    return totalValue - openingAmount();
}

const char* ScenarioAnalyzer::Cancelled::what() const noexcept
{
    return "The replay was stopped.";
}

ScenarioAnalyzer::ScenarioAnalyzer(std::shared_ptr<EquityInfo> equity, std::vector<Quote> quotes)
    : m_equity(std::move(equity)), m_quotes(std::move(quotes)),
      m_tradingDayNumbers(makeTradingDayNumbers(m_quotes, *m_equity))
{
}

ScenarioAnalyzer::ScenarioAnalyzer(std::shared_ptr<EquityInfo> equity, std::vector<Quote> quotes,
                                   std::vector<int64_t> tradingDayNumbers)
    : m_equity(std::move(equity)), m_quotes(std::move(quotes)), m_tradingDayNumbers(std::move(tradingDayNumbers))
{
    // analyze indexes both vectors with the same quote index.
    if (m_tradingDayNumbers.size() != m_quotes.size())
        throw std::invalid_argument("A scenario analyzer needs one trading-day number per quote.");
}

ScenarioAnalyzer::~ScenarioAnalyzer() = default;

std::vector<int64_t> ScenarioAnalyzer::makeTradingDayNumbers(const std::vector<Quote>& quotes, const EquityInfo& equity)
{
    const Calendar calendar = equity.calendar();
    std::vector<int64_t> numbers;
    numbers.reserve(quotes.size());
    for (const auto& quote : quotes)
        numbers.push_back(dayNumber(tradingDay(quote.fromDate, calendar)));
    return numbers;
}

YearMonthDay ScenarioAnalyzer::tradingDay(Date start, const Calendar& calendar)
{
    // The trading day is the calendar day on which the quote starts, counted in the equity's
    // calendar.
    return YearMonthDay(start, calendar);
}

ScenarioAnalyzer::Analysis ScenarioAnalyzer::analyze(std::optional<IndexRange> range,
                                                     const InvestmentStrategy& strategy,
                                                     const Decimal& initialInvestment, std::stop_token stop) const
{
    // The range is half-open; without one, the whole series is replayed.
    const IndexRange bounds = range.value_or(IndexRange{0, m_quotes.size()});
    if (bounds.lowerBound > bounds.upperBound || bounds.upperBound > m_quotes.size())
        throw std::out_of_range("The replayed range does not lie within the scenario's quotes.");

    const auto manager = std::make_shared<ScenarioSinglePortfolioManager>(m_equity);
    const auto portfolio = manager->singlePortfolio();
    const Currency currency = portfolio->primaryCurrency;
    const int minorUnits = static_cast<int>(currency.minorUnits);
    const Decimal one(1);
    const Decimal& unlimited = Decimal::greatestFiniteMagnitude();

    Analysis analysis;
    analysis.portfolioValues.reserve(bounds.upperBound - bounds.lowerBound);
    Decimal lastValue;
    Date lastPricedDate = Date::distantPast();
    // These two turn per-quote counts into per-day counts: consecutive priced quotes with the same
    // day number count once.
    std::optional<int64_t> lastTradeDay;
    std::optional<int64_t> previousPricedDay;

    const auto referencePrice = [&] {
        // The reference is the share price stored on the latest transaction, so the triggers move
        // as transactions are added.
        const auto& entries = portfolio->transactions();
        if (entries.empty())
            return Decimal();
        return static_cast<const ScenarioPortfolio::Transaction&>(*entries.back()).mostRecentSharePrice;
    };

    for (std::size_t index = bounds.lowerBound; index < bounds.upperBound; ++index) {
        // The stop request is checked once per quote; when it is set, the call throws and returns
        // no partial analysis.
        if (stop.stop_requested())
            throw Cancelled();
        const Quote& quote = m_quotes[index];
        const int64_t dayNumber = m_tradingDayNumbers[index];
        // A quote missing any price repeats the last value (0 before the first priced quote) and
        // changes no counts.
        if (!quote.low || !quote.high || !quote.close) {
            analysis.portfolioValues.push_back(lastValue);
            continue;
        }

        // The deposit is made at the first priced quote of the range, and its close becomes the
        // first reference price.
        if (portfolio->transactions().empty()) {
            const auto opening =
                manager->recordEvent(BasicTransaction::Kind::transfer(CurrencyAmount{currency, initialInvestment}),
                                     quote.fromDate, EventType::open);
            opening->mostRecentSharePrice = *quote.close;
        }

        const Decimal& close = *quote.close;
        analysis.lastClosePrice = close;
        // Low and high are swapped if the quote has them reversed, then rounded to the currency's
        // minor units; these rounded values are the trade prices.
        const Decimal& low = *quote.low < *quote.high ? *quote.low : *quote.high;
        const Decimal& high = *quote.low < *quote.high ? *quote.high : *quote.low;
        const Decimal dayLow = low.rounded(minorUnits, Decimal::RoundingMode::halfEven);
        const Decimal dayHigh = high.rounded(minorUnits, Decimal::RoundingMode::halfEven);

        const Decimal reference = referencePrice();
        const Decimal buyTrigger =
            analysis.totalTradingDays == 0 ? unlimited : reference * (one - strategy.targetBuySpread);
        const Decimal sellTrigger = reference * (one + strategy.targetSellSpread);
        const Decimal stopLossSellTrigger = reference * (one - strategy.stopLossSellSpread);
        const Decimal stopLossBuyTrigger = reference * (one + strategy.stopLossBuySpread);

        const Decimal cash = portfolio->cashOnHand();
        const Decimal sharesHeld = portfolio->sharesHeld();
        // Buys are sized at the day's high and limited by both the maximum and the cash: a maximum
        // of 1000, cash of 700 and a high of 33 give 21 shares.
        const Decimal targetBuyCount = whole(minimum(strategy.targetBuyMax, cash) / dayHigh);
        const Decimal stopLossBuyCount = whole(minimum(strategy.stopLossBuyMax, cash) / dayHigh);
        const Decimal targetSellCount = whole(sharesHeld * strategy.targetSellSlice);
        const Decimal stopLossSellCount = whole(sharesHeld * strategy.stopLossSellSlice);

        // At most one trade per quote, tried in this order: target buy, target sell, stop-loss
        // sell, stop-loss buy. Buys pay the day's high and sells get the day's low.
        bool traded = true;
        if (atOrBelow(dayHigh, buyTrigger) && atLeastOne(targetBuyCount))
            manager->recordTrade(targetBuyCount, dayHigh, quote.fromDate, EventType::buy);
        else if (atOrAbove(dayLow, sellTrigger) && atLeastOne(targetSellCount))
            manager->recordTrade(-targetSellCount, dayLow, quote.fromDate, EventType::sell);
        else if (strategy.isStopLossActive && atOrBelow(dayLow, stopLossSellTrigger) && atLeastOne(stopLossSellCount))
            manager->recordTrade(-stopLossSellCount, dayLow, quote.fromDate, EventType::stopLossSell);
        else if (strategy.isStopLossActive && atOrAbove(dayHigh, stopLossBuyTrigger) && atLeastOne(stopLossBuyCount))
            manager->recordTrade(stopLossBuyCount, dayHigh, quote.fromDate, EventType::stopLossBuy);
        else
            traded = false;

        if (traded) {
            // Several trades on the same day number count as one day traded on, but each counts as
            // a trade.
            if (!lastTradeDay || *lastTradeDay != dayNumber) {
                ++analysis.totalDaysTradedOn;
                lastTradeDay = dayNumber;
            }
            ++analysis.totalTradesMade;
        }
        // A quote's day counts as a trading day even when nothing was traded on it.
        if (!previousPricedDay || *previousPricedDay != dayNumber)
            ++analysis.totalTradingDays;
        lastPricedDate = quote.fromDate;
        previousPricedDay = dayNumber;

        // The value uses the unrounded close and is taken after this quote's trade.
        lastValue = close * portfolio->sharesHeld() + portfolio->cashOnHand();
        analysis.portfolioValues.push_back(lastValue);
    }

    // The closing event moves no cash and carries the last close as its share price. It is dated
    // at the last priced quote, or at the distant past when no quote was priced.
    const auto closing = manager->recordEvent(BasicTransaction::Kind::transfer(CurrencyAmount{currency, Decimal()}),
                                              lastPricedDate, EventType::close);
    closing->mostRecentSharePrice = analysis.lastClosePrice;

    analysis.portfolio = portfolio;
    return analysis;
}

} // namespace quorvel
