// Writing a portfolio's year-end snapshots into the year tables equitiesByYear and cashByYear, and bringing
// the snapshots read from them in line with this manager's calendar.
#include "StoredPortfolioManager.h"

#include "BinarySearch.h"
#include "PortfolioSnapshot.h"
#include "StoredPortfolio.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <span>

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

// Time-zone offsets lie between −12 and +14 hours, so calendars of two zones put an instant into different
// years only within 26 hours of a new year; two days leave room.
constexpr double kYearBoundaryMargin = 2 * 24 * 60 * 60;

std::optional<Date> startOfYear(const Calendar& calendar, int64_t year)
{
    DateComponents components;
    components.year = year;
    components.month = 1;
    components.day = 1;
    return calendar.date(components);
}

} // namespace

void StoredPortfolioManager::alignYearEndSnapshots(const Portfolio::TransactionList& entries,
                                                   std::map<int64_t, PortfolioSnapshot>& snapshotsByYear) const
{
    if (entries.empty() || snapshotsByYear.empty())
        return;
    const Calendar& zone = calendar();
    const auto firstYear = zone.components(entries.front()->settlementDate()).year;
    const auto lastYear = zone.components(entries.back()->settlementDate()).year;
    if (!firstYear || !lastYear)
        return;
    const auto firstSettlingFrom = [&](Date date) {
        return binarySearchFirstIndex(entries,
                                      [date](const std::shared_ptr<PortfolioTransaction>& entry) {
                                          return !(entry->settlementDate() < date);
                                      })
            .value_or(entries.size());
    };

    // Where the year ending at each new year of this calendar starts, for the years of the ledger; a year
    // whose end some entry settles close to is one the writer's calendar may have ended elsewhere.
    std::map<int64_t, Date> starts;
    for (int64_t year = *firstYear; year <= *lastYear + 1; ++year) {
        const auto start = startOfYear(zone, year);
        if (!start)
            return;
        starts.emplace(year, *start);
    }
    const auto endIsUnsure = [&](int64_t year) {
        const Date end = starts.at(year + 1);
        const std::size_t near = firstSettlingFrom(end.addingSeconds(-kYearBoundaryMargin));
        return near < entries.size() && entries[near]->settlementDate() < end.addingSeconds(kYearBoundaryMargin);
    };
    std::optional<int64_t> firstUnsure;
    for (int64_t year = *firstYear - 1; !firstUnsure && year <= *lastYear; ++year)
        if (endIsUnsure(year))
            firstUnsure = year;
    if (!firstUnsure)
        return;

    // Years ending before the first unsure end hold the same entries in any calendar; from there on each
    // year is replayed from the one before, unless its end is sure and it was stored.
    std::map<int64_t, PortfolioSnapshot> aligned(snapshotsByYear.begin(), snapshotsByYear.lower_bound(*firstUnsure));
    PortfolioSnapshot running = aligned.empty() ? PortfolioSnapshot() : aligned.rbegin()->second;
    try {
        for (int64_t year = *firstYear; year <= *lastYear; ++year) {
            const std::size_t begin = firstSettlingFrom(starts.at(year));
            const std::size_t end = firstSettlingFrom(starts.at(year + 1));
            if (begin == end || year < *firstUnsure)
                continue;
            if (const auto stored = snapshotsByYear.find(year); stored != snapshotsByYear.end() && !endIsUnsure(year)) {
                running = stored->second;
            } else {
                running =
                    rollForwardSnapshot(std::span(entries).subspan(begin, end - begin), begin, std::move(running));
            }
            aligned[year] = running;
        }
    } catch (const std::exception&) {
        // Stored values that do not follow from the ledger: leave everything as stored, so that the next
        // change reports the inconsistency as it would have.
        return;
    }
    snapshotsByYear = std::move(aligned);
}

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
        // A year that ends with nothing held still has a row, of no cash: read back without one, the years after
        // it would start from the holdings of the year before it.
        if (snapshot.currencySnapshots().empty() && snapshot.equitySnapshots().empty())
            runUpdate(kAddCashYear,
                      {portfolio.portfolioId, year, portfolio.primaryCurrency.number, int64_t(0), int64_t(0)});
    });
}

} // namespace quorvel
