// Writing a portfolio's year-end snapshots into the year tables equitiesByYear and cashByYear.
#include "StoredPortfolioManager.h"

#include "PortfolioSnapshot.h"
#include "StoredPortfolio.h"

#include <algorithm>
#include <iterator>

namespace quorvel {

namespace {

const QString kClearEquityYears = QStringLiteral("DELETE FROM equitiesByYear\n"
                                                 "WHERE portfolioId = ? AND year >= ?");
const QString kAddEquityYear =
    QStringLiteral("INSERT INTO equitiesByYear\n"
                   "(portfolioId, year, equityId, shareUnitsHeld, costBase, grossCapitalGain)\n"
                   "VALUES (?, ?, ?, ?, ?, ?)");
const QString kClearCashYears = QStringLiteral("DELETE FROM cashByYear\n"
                                               "WHERE portfolioId = ? AND year >= ?");
const QString kAddCashYear = QStringLiteral("INSERT INTO cashByYear\n"
                                            "(portfolioId, year, currency, cashOnHand, netDeposited)\n"
                                            "VALUES (?, ?, ?, ?, ?)");

Decimal powerOfTen(int64_t places)
{
    return Decimal::fromParts(1, static_cast<int>(places), false);
}

// Calls `write` for every year from `fromYear` (or the first snapshot year, when later) to the last snapshot
// year, with the snapshot of that year or, for a year without one, of the nearest earlier year.
template <typename Write>
void forEachStoredYear(const std::map<int64_t, PortfolioSnapshot>& snapshots, int64_t fromYear, Write write)
{
    if (snapshots.empty())
        return;
    const int64_t last = snapshots.rbegin()->first;
    for (int64_t year = std::max(fromYear, snapshots.begin()->first); year <= last; ++year)
        write(year, std::prev(snapshots.upper_bound(year))->second);
}

} // namespace

void StoredPortfolioManager::saveEquityTotals(StoredPortfolio& portfolio, int64_t fromYear)
{
    runUpdate(kClearEquityYears, {portfolio.portfolioId, fromYear});
    const Currency& primary = portfolio.primaryCurrency;
    const Decimal primaryFactor = powerOfTen(primary.minorUnits);
    forEachStoredYear(portfolio.snapshotsByYear, fromYear, [&](int64_t year, const PortfolioSnapshot& snapshot) {
        for (const auto& [equity, holding] : snapshot.equitySnapshots()) {
            const int64_t shareUnitsHeld = shareUnits(holding.sharesHeld, portfolio.sharesFactor);
            const int64_t costBase = moneyUnits(holding.costBase, primaryFactor, primary);
            const int64_t gain = moneyUnits(holding.cumulativeCapitalGain, primaryFactor, primary);
            runUpdate(kAddEquityYear,
                      {portfolio.portfolioId, year, equityRowId(equity, portfolio), shareUnitsHeld, costBase, gain});
        }
    });
}

void StoredPortfolioManager::saveCashTotals(StoredPortfolio& portfolio, int64_t fromYear)
{
    runUpdate(kClearCashYears, {portfolio.portfolioId, fromYear});
    forEachStoredYear(portfolio.snapshotsByYear, fromYear, [&](int64_t year, const PortfolioSnapshot& snapshot) {
        for (const auto& [currency, cash] : snapshot.currencySnapshots()) {
            const Decimal factor = powerOfTen(currency.minorUnits);
            runUpdate(kAddCashYear,
                      {portfolio.portfolioId, year, currency.number, moneyUnits(cash.cashOnHand, factor, currency),
                       moneyUnits(cash.netCashDeposited, factor, currency)});
        }
    });
}

} // namespace quorvel
