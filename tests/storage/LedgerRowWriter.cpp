/*
 * Writes an in-memory Portfolio into the database through SQLiteDatabase, inside one
 * performInTransaction call. It inserts a portfolios row first, then one transactions row per
 * entry, then equitiesByYear and cashByYear rows for each year of the snapshot range. Equity rows
 * are inserted lazily, the first time an entry or a holding refers to an equity. Cash is stored in
 * minor units of its currency, and costs in minor units of the primary currency. Share counts are
 * multiplied by the factor from sharesFactor(), which must consider every share value that write()
 * scales.
 */
#include "LedgerRowWriter.h"

#include "BasicTransaction.h"
#include "Portfolio.h"
#include "PortfolioTransaction.h"
#include "SQLiteDatabase.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <vector>

namespace quorvel::test {

namespace {

using Kind = BasicTransaction::Kind;
using YieldType = Kind::Yield::YieldType;

// Scales the amount by the currency's minor-unit count of powers of ten, so stored money is
// counted in minor units.
Decimal inMinorUnits(const Decimal& amount, const Currency& currency)
{
    return amount.scaledByPowerOfTen(static_cast<int>(currency.minorUnits));
}

// The number of fractional digits after compacting: an exponent of -2 gives 2, and any exponent of
// zero or above gives 0.
int decimalPlaces(const Decimal& value)
{
    return std::max(0, -value.compacted().exponent());
}

// Each kind case maps to its own code, and a yield gets one of four codes by its type. A yield
// type outside the switch breaks out, and so does any unmatched case, and both return 0.
int64_t typeCode(const Kind& kind)
{
    switch (kind.kindCase()) {
    case Kind::Case::transfer:
        return 1;
    case Kind::Case::trade:
        return 2;
    case Kind::Case::split:
        return 3;
    case Kind::Case::yield:
        switch (kind.yield()->type) {
        case YieldType::dividend:
            return 4;
        case YieldType::capitalGainsDividend:
            return 5;
        case YieldType::reinvestedDistribution:
            return 6;
        case YieldType::returnOfCapital:
            return 7;
        }
        break;
    case Kind::Case::cashAdjustment:
        return 8;
    case Kind::Case::journaledShares:
        return 9;
    }
    return 0;
}

} // namespace

Decimal LedgerRowWriter::sharesFactor(const Portfolio& portfolio)
{
    int places = 0;
    // Absent values are skipped, so they never raise the count of places.
    const auto consider = [&](const std::optional<Decimal>& value) {
        if (value)
            places = std::max(places, decimalPlaces(*value));
    };
    for (const auto& entry : portfolio.transactions()) {
        consider(entry->sharesNet);
        const Kind& kind = entry->basic.kind;
        if (const auto* trade = kind.trade())
            consider(trade->sharesAdded);
        else if (const auto* split = kind.split())
            consider(split->netShares - split->priorShares);
        else if (const auto* journal = kind.journaledShares())
            consider(journal->sharesAdded);
    }
    // Year-end holdings are scaled as well, so their places count too.
    for (const auto& [year, snapshot] : portfolio.snapshotsByYear)
        for (const auto& [equity, holding] : snapshot.equitySnapshots())
            consider(holding.sharesHeld);
    // places is 0 when no share value has a fractional part; for example, values 1.5 and 0.25 give
    // 2.
    return Decimal::fromParts(1, places, false);
}

int64_t LedgerRowWriter::write(const Portfolio& portfolio, Date dateCreated)
{
    const Decimal factor = sharesFactor(portfolio);
    const Currency& primary = portfolio.primaryCurrency;
    const QByteArray settings = QByteArrayLiteral("{\"allowsNegativeBalances\":") +
                                (portfolio.allowsNegativeBalances ? "true" : "false") +
                                QByteArrayLiteral(",\"usesCashAccounts\":") +
                                (portfolio.usesCashAccounts ? "true" : "false") + QByteArrayLiteral("}");

    // The lambda's return value, the new portfolio id, is what write() returns.
    return m_database.performInTransaction([&] {
        m_database.executeUpdate("INSERT INTO portfolios (name, dateCreated, primaryCurrency, sharesFactor, settings) "
                                 "VALUES (?, ?, ?, ?, ?)",
                                 {portfolio.name, dateCreated, primary.number, factor, settings});
        // Read straight after the insert, so the id is the portfolio row's, and every later row
        // refers to it.
        const int64_t portfolioId = m_database.lastInsertRowId();

        QHash<QString, int64_t> equityIds;
        // Cached by equity id, so each equity gets one row for this portfolio however many entries
        // and holdings name it; a holding can add a row that no entry made.
        const auto equityId = [&](const std::shared_ptr<EquityInfo>& equity) {
            const auto found = equityIds.constFind(equity->id());
            if (found != equityIds.cend())
                return *found;
            m_database.executeUpdate("INSERT INTO equities (portfolioId, equityIdentifier) VALUES (?, ?)",
                                     {portfolioId, equity->id()});
            return equityIds[equity->id()] = m_database.lastInsertRowId();
        };

        const QString insertEntry =
            "INSERT INTO transactions (portfolioId, type, tradeDate, settlementDate, sequence, currency, cashAdded, "
            "cashNet, equityId, shareUnitsAdded, shareUnitsNet, equivalentCashAdded, costBasePrior, note) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
        std::optional<Date> previousDate;
        int64_t sequence = 0;
        for (const auto& entry : portfolio.transactions()) {
            const BasicTransaction& record = entry->basic;
            // Counts consecutive entries sharing a settlement date: dates D1, D1, D2 give
            // sequences 0, 1, 0. Only the previous entry is compared, so the order of
            // transactions() decides the numbering.
            sequence = previousDate && *previousDate == record.settlementDate ? sequence + 1 : 0;
            previousDate = record.settlementDate;

            const Kind& kind = record.kind;
            // Split and journaled-share entries keep the primary currency and the default cash
            // amount set here.
            Currency currency = primary;
            Decimal cashAdded;
            std::optional<int64_t> equity;
            std::optional<Decimal> sharesAdded;
            std::optional<Decimal> equivalent;
            if (const auto* amount = kind.transferAmount() ? kind.transferAmount() : kind.cashAdjustmentAmount()) {
                currency = amount->currency;
                cashAdded = amount->amount;
            } else if (const auto* trade = kind.trade()) {
                currency = trade->cashDisposed.currency;
                // The disposed cash and its equivalent are negated, so the row records what was
                // added.
                cashAdded = -trade->cashDisposed.amount;
                equity = equityId(trade->equity);
                sharesAdded = trade->sharesAdded;
                equivalent = -trade->equivalentCashDisposed;
            } else if (const auto* split = kind.split()) {
                equity = equityId(split->equity);
                sharesAdded = split->netShares - split->priorShares;
                equivalent = Decimal();
            } else if (const auto* yield = kind.yield()) {
                currency = yield->netAmount.currency;
                cashAdded = yield->netAmount.amount;
                equity = equityId(yield->equity);
                // A yield changes no shares, but it still names an equity, so its share columns
                // must hold a zero, not NULL.
                sharesAdded = Decimal();
                equivalent = yield->equivalentNetAmount;
            } else if (const auto* journal = kind.journaledShares()) {
                equity = equityId(journal->equity);
                sharesAdded = journal->sharesAdded;
                equivalent = journal->costBaseAdded.value_or(Decimal());
            }
            // Entries without an equity store NULL in the four share and cost columns. Entries
            // with one dereference sharesNet and costBasePrior, so those must be set for every
            // such entry.
            const bool hasEquity = equity.has_value();
            m_database.executeUpdate(
                insertEntry,
                {portfolioId, typeCode(kind), record.tradeDate, record.settlementDate, sequence, currency.number,
                 inMinorUnits(cashAdded, currency), inMinorUnits(entry->cashNet.value_or(Decimal()), currency), equity,
                 hasEquity ? SQLiteValue(*sharesAdded * factor) : SQLiteValue(),
                 hasEquity ? SQLiteValue(*entry->sharesNet * factor) : SQLiteValue(),
                 hasEquity ? SQLiteValue(inMinorUnits(*equivalent, primary)) : SQLiteValue(),
                 hasEquity ? SQLiteValue(inMinorUnits(*entry->costBasePrior, primary)) : SQLiteValue(), record.note});
        }

        // Every year from the first snapshot to the last; a year without its own repeats the one before.
        const auto& snapshots = portfolio.snapshotsByYear;
        // Without snapshots, no year rows are written.
        if (snapshots.empty())
            return portfolioId;
        for (int64_t year = snapshots.begin()->first; year <= snapshots.rbegin()->first; ++year) {
            // upper_bound then prev gives the latest snapshot at or before the year; the loop
            // starts at the first key, so prev is never begin()'s predecessor. Snapshots for 2019
            // and 2021 make 2020 repeat 2019.
            const PortfolioSnapshot& snapshot = std::prev(snapshots.upper_bound(year))->second;
            for (const auto& [equity, holding] : snapshot.equitySnapshots())
                m_database.executeUpdate("INSERT INTO equitiesByYear (portfolioId, year, equityId, shareUnitsHeld, "
                                         "costBase, grossCapitalGain) VALUES (?, ?, ?, ?, ?, ?)",
                                         {portfolioId, year, equityId(equity), holding.sharesHeld * factor,
                                          inMinorUnits(holding.costBase, primary),
                                          inMinorUnits(holding.cumulativeCapitalGain, primary)});
            // Cash per currency is scaled by that currency's own minor units, not the primary
            // currency's.
            for (const auto& [currency, balance] : snapshot.currencySnapshots())
                m_database.executeUpdate("INSERT INTO cashByYear (portfolioId, year, currency, cashOnHand, "
                                         "netDeposited) VALUES (?, ?, ?, ?, ?)",
                                         {portfolioId, year, currency.number,
                                          inMinorUnits(balance.cashOnHand, currency),
                                          inMinorUnits(balance.netCashDeposited, currency)});
        }
        return portfolioId;
    });
}

} // namespace quorvel::test
