/*
 * Defines the two fixed strategies and the stored form of a strategy. Both presets are built once,
 * on first use, and handed out by reference. Decode reads the same nine members, under the same
 * names, that encode writes.
 */
#include "InvestmentStrategy.h"

#include "InvestmentScenario.h"
#include "JsonObjectReader.h"
#include "JsonWriter.h"

namespace quorvel {

const InvestmentStrategy& InvestmentStrategy::defaultStrategy()
{
    static const InvestmentStrategy strategy = [] {
        // 5 scaled by 10^-2, that is 0.05, the 5 % used for every spread of the default.
        const Decimal spread = Decimal::fromParts(5, -2, false);
        InvestmentStrategy s;
        s.targetBuySpread = spread;
        // The buy maxima reuse the scenario's default amount, so one default buy can spend at most
        // what the default scenario deposits.
        s.targetBuyMax = InvestmentScenario::defaultAmount();
        s.targetSellSpread = spread;
        // A slice of 1 sells every share held once the sell trigger is reached.
        s.targetSellSlice = 1;
        // The stop-loss values are filled in but inactive, so switching stop-loss on starts from
        // the same 5 % spreads.
        s.isStopLossActive = false;
        s.stopLossBuySpread = spread;
        s.stopLossBuyMax = InvestmentScenario::defaultAmount();
        s.stopLossSellSpread = spread;
        s.stopLossSellSlice = 1;
        return s;
    }();
    return strategy;
}

const InvestmentStrategy& InvestmentStrategy::buyAndHold()
{
    static const InvestmentStrategy strategy = [] {
        InvestmentStrategy s;
        // With a zero spread and no real buy maximum, the analyzer's unlimited trigger on the
        // first priced quote spends all the cash on whole shares at once. Afterwards, what is left
        // is less than one share's price.
        s.targetBuySpread = 0;
        s.targetBuyMax = Decimal::greatestFiniteMagnitude();
        // The reference price × (1 + this spread) leaves the decimal range, and the analyzer
        // treats that trigger as never reached; a zero slice would also sell nothing.
        s.targetSellSpread = Decimal::greatestFiniteMagnitude();
        s.targetSellSlice = 0;
        // Stop-loss is off and zeroed, so neither stop-loss branch can trade.
        s.isStopLossActive = false;
        s.stopLossBuySpread = 0;
        s.stopLossBuyMax = 0;
        s.stopLossSellSpread = 0;
        s.stopLossSellSlice = 0;
        return s;
    }();
    return strategy;
}

void InvestmentStrategy::encode(JsonWriter& writer) const
{
    writer.startObject();
    // These member names must match the ones decode reads.
    writer.member("targetBuySpread", targetBuySpread);
    writer.member("targetBuyMax", targetBuyMax);
    writer.member("targetSellSpread", targetSellSpread);
    writer.member("targetSellSlice", targetSellSlice);
    writer.member("isStopLossActive", isStopLossActive);
    writer.member("stopLossBuySpread", stopLossBuySpread);
    writer.member("stopLossBuyMax", stopLossBuyMax);
    writer.member("stopLossSellSpread", stopLossSellSpread);
    writer.member("stopLossSellSlice", stopLossSellSlice);
    writer.endObject();
}

InvestmentStrategy InvestmentStrategy::decode(const JsonObjectReader& object)
{
    InvestmentStrategy s;
    s.targetBuySpread = object.required<Decimal>("targetBuySpread");
    s.targetBuyMax = object.required<Decimal>("targetBuyMax");
    s.targetSellSpread = object.required<Decimal>("targetSellSpread");
    s.targetSellSlice = object.required<Decimal>("targetSellSlice");
    s.isStopLossActive = object.required<bool>("isStopLossActive");
    s.stopLossBuySpread = object.required<Decimal>("stopLossBuySpread");
    s.stopLossBuyMax = object.required<Decimal>("stopLossBuyMax");
    s.stopLossSellSpread = object.required<Decimal>("stopLossSellSpread");
    s.stopLossSellSlice = object.required<Decimal>("stopLossSellSlice");
    return s;
}

} // namespace quorvel
