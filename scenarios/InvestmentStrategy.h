#pragma once

#include "Decimal.h"

namespace quorvel {

class JsonObjectReader;
class JsonWriter;

// The parameters of a trading strategy that a scenario replays. Spreads are fractions of the reference
// price (0.05 is 5 %), maxima are amounts in the equity's currency, slices are fractions of the shares held
// (1 sells everything). Nothing is validated: any value is accepted and replayed as it stands.
struct InvestmentStrategy {
    Decimal targetBuySpread;
    Decimal targetBuyMax;
    Decimal targetSellSpread;
    Decimal targetSellSlice;
    bool isStopLossActive = false;
    Decimal stopLossBuySpread;
    Decimal stopLossBuyMax;
    Decimal stopLossSellSpread;
    Decimal stopLossSellSlice;

    // Buy 5 % below and sell everything 5 % above the reference price, spending at most 1000 a time.
    static const InvestmentStrategy& defaultStrategy();
    // The reference of every comparison: buy whole shares with all the cash and never sell. Never shown
    // or stored.
    static const InvestmentStrategy& buyAndHold();

    // The stored form: one object with all nine members; every member is required when reading, and a
    // missing or mistyped one throws JsonError.
    void encode(JsonWriter& writer) const;
    static InvestmentStrategy decode(const JsonObjectReader& object);
};

} // namespace quorvel
