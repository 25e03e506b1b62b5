#pragma once

#include "ClosedRange.h"
#include "Date.h"
#include "Portfolio.h"
#include "PortfolioAsset.h"
#include "PortfolioSnapshotGroup.h"
#include "YearMonthDay.h"

#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

// One portfolio cut to a span of calendar days: what the portfolio pane hands to its holdings, transactions
// and realised-gains tabs, and what they hand to their exporters. A value: copies share the portfolio and the
// (immutable) snapshot group. Main thread, like the portfolio it refers to.
struct PortfolioDataSlice {
    using DayRange = ClosedRange<YearMonthDay>;
    using DateSpan = ClosedRange<Date>;

    // The day of the distant past in the current calendar, both bounds.
    static DayRange emptyDayRange();
    static DateSpan emptyDateSpan() { return DateSpan(Date::distantPast(), Date::distantPast()); }

    // The empty slice: no portfolio, the distant past's day, no transactions and no snapshots.
    PortfolioDataSlice();
    PortfolioDataSlice(std::shared_ptr<Portfolio> portfolio, DayRange ymdRange = emptyDayRange(),
                       DateSpan nominalDateRange = emptyDateSpan(),
                       std::optional<Portfolio::TransactionList> transactions = std::nullopt,
                       std::shared_ptr<const PortfolioSnapshotGroup> snapshotGroup = nullptr);

    // Recomputes nominalDateRange from ymdRange in the calendar of the portfolio's manager: from the first
    // instant of the first day to 23:59:59 of the last. The distant past's empty span once the manager is
    // gone. Calling it on a slice without a portfolio is a programming error.
    void updateNominalDateRange();

    // The rows of the holdings and realised-gains views and exporters, from the last day's snapshot: cash per
    // currency (unless tradedEquitiesOnly) sorted by code, then equities sorted by symbol. heldOnly keeps
    // currencies with cash on hand and equities with shares above zero; tradedEquitiesOnly keeps equities
    // traded in the span. Nothing before the snapshots arrive.
    std::vector<PortfolioAsset> assetEntries(bool heldOnly, bool tradedEquitiesOnly) const;

    std::shared_ptr<Portfolio> portfolio;
    DayRange ymdRange;
    DateSpan nominalDateRange;
    // The entries the pane selected for the span (by settlement day, then its asset filter), in ledger order.
    std::optional<Portfolio::TransactionList> transactions;
    // The daily snapshots of the span, once they have been fetched.
    std::shared_ptr<const PortfolioSnapshotGroup> snapshotGroup;
    // Whether the daily snapshots of this portfolio, ledger and span have been asked for and have not arrived yet:
    // until they do, the slice has no snapshot group, and views of figures made of them show that they are loading.
    bool snapshotsPending = false;
};

} // namespace quorvel
