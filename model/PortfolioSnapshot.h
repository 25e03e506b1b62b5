#pragma once

#include "Currency.h"
#include "Decimal.h"
#include "EquityInfo.h"
#include "NilIfDefault.h"

#include <memory>
#include <optional>
#include <unordered_map>

namespace quorvel {

// What a portfolio holds at one point of its ledger: per currency the cash on hand, the net amount
// deposited and (in daily snapshots) an exchange rate; per equity the shares, (in daily snapshots) a
// price, the cost base and the capital gain realised so far.
//
// Both maps follow the NilIfDefault rule: change a record only through readNilIfDefault and
// writeNilIfDefault, so that a record back at all zeros leaves the map and a snapshot lists exactly the
// currencies and equities in which something is non-zero or known.
struct PortfolioSnapshot {
    struct CurrencySnapshot {
        Decimal cashOnHand;
        Decimal netCashDeposited; // deposits minus withdrawals so far
        // Units of the primary currency per unit of this one; 1 for the primary currency. Daily
        // snapshots only.
        std::optional<Decimal> exchangeRate;

        friend bool operator==(const CurrencySnapshot&, const CurrencySnapshot&) = default;
    };

    struct EquitySnapshot {
        Decimal sharesHeld;
        std::optional<Decimal> sharePrice; // in the equity's currency; daily snapshots only
        Decimal costBase;                  // primary currency
        Decimal cumulativeCapitalGain;     // primary currency

        friend bool operator==(const EquitySnapshot&, const EquitySnapshot&) = default;
    };

    using CurrencySnapshots = std::unordered_map<Currency, CurrencySnapshot>;
    using EquitySnapshots =
        std::unordered_map<std::shared_ptr<EquityInfo>, EquitySnapshot, EquityInfo::Hash, EquityInfo::Equal>;

    CurrencySnapshots currencySnapshots;
    EquitySnapshots equitySnapshots;

    // The holding's value in the primary currency: shares × price × the rate of the equity's currency,
    // unrounded. Nothing when the snapshot has no price for the equity or no rate for its currency.
    std::optional<Decimal> marketValue(const std::shared_ptr<EquityInfo>& equity) const;

    // Both maps hold the same keys with equal records, whatever order they were filled in.
    // (Keys match by the maps' own equality, so two equal equity objects count as one key.)
    friend bool operator==(const PortfolioSnapshot& a, const PortfolioSnapshot& b);
};

static_assert(NilIfDefault<PortfolioSnapshot::CurrencySnapshot>);
static_assert(NilIfDefault<PortfolioSnapshot::EquitySnapshot>);

} // namespace quorvel
