#pragma once

#include "Date.h"
#include "Decimal.h"
#include "Fraction.h"
#include "QuoteQuery.h"

#include <variant>

#include <QString>

namespace quorvel {

// A dated corporate event of an equity, stated in one price adjustment.
struct EquityEvent {
    // A split or consolidation; ratios compare by value (2/1 equals 4/2).
    struct Split {
        Fraction ratio;
        friend bool operator==(const Split&, const Split&) = default;
    };
    // A dividend per share.
    struct Dividend {
        Decimal amount;
        friend bool operator==(const Dividend&, const Dividend&) = default;
    };
    using Kind = std::variant<Split, Dividend>;

    Date date;
    Kind kind;
    QuoteQuery::PriceAdjustment priceAdjustment = QuoteQuery::PriceAdjustment::marketNominal;

    // "2024-03-01 14:30:00 +0000: split 2:1", "… : dividend of 0.24 (adjustedForSplits)".
    QString description() const;

    friend bool operator==(const EquityEvent&, const EquityEvent&) = default;
};

} // namespace quorvel
