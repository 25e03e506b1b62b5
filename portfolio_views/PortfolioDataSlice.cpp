/*
 * Builds and queries a PortfolioDataSlice. emptyDayRange gives a one-day placeholder, and
 * updateNominalDateRange turns ymdRange into a Date span using the calendar of the portfolio's
 * manager. assetEntries lists cash and equity rows from the snapshot group's last snapshot,
 * filtered by holdings or trading and sorted by code or symbol.
 */
#include "PortfolioDataSlice.h"

#include "PortfolioManager.h"

#include <algorithm>

namespace quorvel {

PortfolioDataSlice::DayRange PortfolioDataSlice::emptyDayRange()
{
    // Both bounds are the same day, the distant past in the current calendar.
    const YearMonthDay day(Date::distantPast(), Calendar::current());
    return DayRange(day, day);
}

// Delegates with a null portfolio, so every other member takes its default.
PortfolioDataSlice::PortfolioDataSlice() : PortfolioDataSlice(nullptr) {}

PortfolioDataSlice::PortfolioDataSlice(std::shared_ptr<Portfolio> portfolio, DayRange ymdRange,
                                       DateSpan nominalDateRange,
                                       std::optional<Portfolio::TransactionList> transactions,
                                       std::shared_ptr<const PortfolioSnapshotGroup> snapshotGroup)
    : portfolio(std::move(portfolio)), ymdRange(ymdRange), nominalDateRange(nominalDateRange),
      transactions(std::move(transactions)), snapshotGroup(std::move(snapshotGroup))
{
}

void PortfolioDataSlice::updateNominalDateRange()
{
    // qFatal ends the program here.
    if (!portfolio)
        qFatal("PortfolioDataSlice::updateNominalDateRange: the slice has no portfolio");

    // The manager is held weakly; once it is gone, the span falls back to the empty one.
    const std::shared_ptr<PortfolioManager> manager = portfolio->manager.lock();
    if (!manager) {
        nominalDateRange = emptyDateSpan();
        return;
    }
    const Calendar& calendar = manager->calendar();

    DateComponents first;
    first.year = ymdRange.lowerBound().year;
    first.month = ymdRange.lowerBound().month;
    first.day = ymdRange.lowerBound().day;

    // The second before the day after the last day, so the calendar carries a month's or a year's end.
    DateComponents last;
    last.year = ymdRange.upperBound().year;
    last.month = ymdRange.upperBound().month;
    // For example, an upper bound of 31 January becomes day 32 with second -1, which the calendar
    // carries back to 31 January 23:59:59.
    last.day = ymdRange.upperBound().day + 1;
    last.second = -1;

    const std::optional<Date> start = calendar.date(first);
    const std::optional<Date> end = calendar.date(last);
    // If either date cannot be formed, or the end falls before the start, the span is the empty
    // placeholder.
    if (!start || !end || *end < *start) {
        nominalDateRange = emptyDateSpan();
        return;
    }
    nominalDateRange = DateSpan(*start, *end);
}

std::vector<PortfolioAsset> PortfolioDataSlice::assetEntries(bool heldOnly, bool tradedEquitiesOnly) const
{
    std::vector<PortfolioAsset> entries;
    if (!snapshotGroup)
        return entries;

    // A shared default snapshot stands in when the group holds no snapshots, so the per-asset
    // lookups below still have something to read.
    static const PortfolioSnapshot noSnapshot;
    const auto& snapshots = snapshotGroup->sortedSnapshots();
    const PortfolioSnapshot& lastDay = snapshots.empty() ? noSnapshot : snapshots.back().snapshot;

    if (!tradedEquitiesOnly) {
        std::vector<Currency> currencies;
        for (const Currency& currency : snapshotGroup->currenciesHeldOrTraded()) {
            // heldOnly keeps only strictly positive cash, so zero or negative balances are
            // dropped.
            if (heldOnly && !(Decimal() < lastDay.currencySnapshot(currency).cashOnHand))
                continue;
            currencies.push_back(currency);
        }
        std::sort(currencies.begin(), currencies.end(),
                  [](const Currency& a, const Currency& b) { return a.code < b.code; });
        for (Currency& currency : currencies)
            entries.push_back(PortfolioAsset::cash(std::move(currency)));
    }

    std::vector<std::shared_ptr<EquityInfo>> equities;
    const auto& summaries = snapshotGroup->tradingSummaryByEquity();
    for (const std::shared_ptr<EquityInfo>& equity : snapshotGroup->equitiesHeldOrTraded()) {
        // An equity counts as traded when the group has a trading summary for it.
        if (tradedEquitiesOnly && !summaries.contains(equity))
            continue;
        if (heldOnly && !(Decimal() < lastDay.equitySnapshot(equity).sharesHeld))
            continue;
        equities.push_back(equity);
    }
    // The stable sort keeps the group's order among equities whose symbols are equal.
    std::stable_sort(equities.begin(), equities.end(),
                     [](const std::shared_ptr<EquityInfo>& a, const std::shared_ptr<EquityInfo>& b) {
                         return a->symbol() < b->symbol();
                     });
    for (std::shared_ptr<EquityInfo>& equity : equities)
        entries.push_back(PortfolioAsset::equity(std::move(equity)));
    return entries;
}

} // namespace quorvel
