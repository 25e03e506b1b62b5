#pragma once

#include "Currency.h"
#include "Decimal.h"
#include "EquityInfo.h"
#include "PortfolioSnapshot.h"
#include "YearMonthDay.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorvel {

// The daily snapshots of a range of days, with the trading totals of each equity traded in the range and
// the currencies and equities held at its start or used by an entry in it. Which days, currencies and
// equities it holds is the business of whoever builds it; the group only carries them and never changes.
class PortfolioSnapshotGroup {
public:
    struct DailySnapshot {
        YearMonthDay ymd;
        PortfolioSnapshot snapshot;
    };

    // Totals of one equity's trades in the range; amounts in the primary currency.
    struct TradingSummary {
        Decimal sharesBought;
        Decimal sharesSold;       // positive
        Decimal costBaseAdded;    // equivalent cash of the purchases
        Decimal costBaseDisposed; // each sale's costBaseNet − costBasePrior: zero or negative in total
        Decimal proceedsOfSale;   // positive
    };

    using TradingSummaries =
        std::unordered_map<std::shared_ptr<EquityInfo>, TradingSummary, EquityInfo::Hash, EquityInfo::Equal>;
    using Currencies = std::unordered_set<Currency>;
    using Equities = std::unordered_set<std::shared_ptr<EquityInfo>, EquityInfo::Hash, EquityInfo::Equal>;

    PortfolioSnapshotGroup(std::vector<DailySnapshot> sortedSnapshots, TradingSummaries tradingSummaryByEquity,
                           Currencies currenciesHeldOrTraded, Equities equitiesHeldOrTraded)
        : m_sortedSnapshots(std::move(sortedSnapshots)), m_tradingSummaryByEquity(std::move(tradingSummaryByEquity)),
          m_currenciesHeldOrTraded(std::move(currenciesHeldOrTraded)),
          m_equitiesHeldOrTraded(std::move(equitiesHeldOrTraded))
    {
    }

    // Ascending by day, at most one per day.
    const std::vector<DailySnapshot>& sortedSnapshots() const { return m_sortedSnapshots; }
    const TradingSummaries& tradingSummaryByEquity() const { return m_tradingSummaryByEquity; }
    const Currencies& currenciesHeldOrTraded() const { return m_currenciesHeldOrTraded; }
    const Equities& equitiesHeldOrTraded() const { return m_equitiesHeldOrTraded; }

private:
    std::vector<DailySnapshot> m_sortedSnapshots;
    TradingSummaries m_tradingSummaryByEquity;
    Currencies m_currenciesHeldOrTraded;
    Equities m_equitiesHeldOrTraded;
};

} // namespace quorvel
