// Writing ledger entries as rows of the transactions table: the row image of each kind, the equity rows,
// the portfolio's share scale and the numbering of entries that settle on the same date.
#include "StoredPortfolioManager.h"

#include "BasicTransaction.h"
#include "BinarySearch.h"
#include "PortfolioManagerError.h"
#include "RecordableYears.h"
#include "StoredPortfolio.h"
#include "StoredPortfolioTransaction.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace quorvel {

namespace {

using Kind = BasicTransaction::Kind;
using YieldType = Kind::Yield::YieldType;
using TransactionType = StoredPortfolioManager::TransactionType;

// Fourteen placeholders in column order. saveTransaction binds its values in exactly this order,
// so a column added here must be added there at the same position.
const QString kInsertTransaction =
    QStringLiteral("INSERT INTO transactions\n"
                   "(portfolioId, type, tradeDate, settlementDate, sequence, currency, cashAdded, cashNet, equityId, "
                   "shareUnitsAdded, shareUnitsNet, equivalentCashAdded, costBasePrior, note)\n"
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
// Thirteen column values come first, then the row id and the portfolio id. Matching portfolioId as
// well means that an id belonging to another portfolio updates nothing.
const QString kUpdateTransaction = QStringLiteral(
    "UPDATE transactions SET\n"
    "(type, tradeDate, settlementDate, sequence, currency, cashAdded, cashNet, equityId, shareUnitsAdded, "
    "shareUnitsNet, equivalentCashAdded, costBasePrior, note)\n"
    "= (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
    "WHERE id = ? AND portfolioId = ?;");
// Yields at most one row, because the unique index on (portfolioId, equityIdentifier) allows one
// row per equity in each portfolio.
const QString kFindEquity = QStringLiteral("SELECT id FROM equities\n"
                                           "WHERE portfolioId = ? AND equityIdentifier = ?");
// Run only after kFindEquity has found no row, so the unique index is not violated.
const QString kAddEquity = QStringLiteral("INSERT INTO equities\n"
                                          "(portfolioId, equityIdentifier)\n"
                                          "VALUES (?, ?)");
// Rows without an equity hold NULL share counts, and NULL times the ratio stays NULL, so those
// rows keep NULL.
const QString kRescaleTransactions = QStringLiteral("UPDATE transactions SET\n"
                                                    "(shareUnitsAdded, shareUnitsNet)\n"
                                                    "= (shareUnitsAdded * ?, shareUnitsNet * ?)\n"
                                                    "WHERE portfolioId = ?;");
// Yearly holdings are scaled together with the entries, so all counts of a portfolio stay in the
// same unit.
const QString kRescaleYears = QStringLiteral("UPDATE equitiesByYear SET\n"
                                             "shareUnitsHeld = shareUnitsHeld * ?\n"
                                             "WHERE portfolioId = ?;");
// Records the unit that the counts are now expressed in.
const QString kStoreFactor = QStringLiteral("UPDATE portfolios SET\n"
                                            "sharesFactor = ?\n"
                                            "WHERE id = ?;");
// The extremes of the share counts a rescale multiplies, so that none of them leaves the 64-bit range
// (SQLite would silently turn an overflowing product into an inexact REAL).
const QString kTransactionShareRange =
    QStringLiteral("SELECT MIN(shareUnitsAdded) AS lowAdded, MAX(shareUnitsAdded) AS highAdded,\n"
                   "MIN(shareUnitsNet) AS lowNet, MAX(shareUnitsNet) AS highNet\n"
                   "FROM transactions WHERE portfolioId = ?;");
// Serves the same range check as the query above, for the yearly holdings.
const QString kYearShareRange = QStringLiteral("SELECT MIN(shareUnitsHeld) AS low, MAX(shareUnitsHeld) AS high\n"
                                               "FROM equitiesByYear WHERE portfolioId = ?;");

// 10^18 is the largest power of ten a signed 64-bit share count can be scaled by.
constexpr int kLargestSharePlaces = 18;

// Used as the factor that turns amounts into integer counts: 2 places gives 100, so 12.34 becomes
// 1234.
Decimal powerOfTen(int64_t places)
{
    return Decimal::fromParts(1, static_cast<int>(places), false);
}

// Raised when a quantity needs more than kLargestSharePlaces decimal places, or when its count in
// the required unit does not fit 64 bits.
PortfolioManagerError shareScaleExceeded(const Decimal& shares)
{
    return PortfolioManagerError::ledgerInconsistency(
        QStringLiteral("The share quantity %1 needs finer share units than the portfolio database can store.")
            .arg(shares.toString()));
}

// The refusal of a share quantity that needs no finer unit than the portfolio's, but whose count in those units
// lies beyond a signed 64-bit integer: names the earlier entry whose quantity set the unit, and the figures.
PortfolioManagerError shareCountOutOfRange(const Decimal& shares, const Decimal& factor,
                                           const std::shared_ptr<PortfolioTransaction>& setBy, const Calendar& calendar)
{
    // A factor of 1000 gives a unit of 0.001 share.
    const Decimal unit = Decimal(1) / factor;
    QString entry;
    // Without an entry that set the unit, the clause naming it is left out of the message.
    if (setBy) {
        // Trades and journaled shares state the quantity they added. Any other kind, such as a
        // split, falls back to its resulting balance, or to zero when that is missing.
        const Decimal added = setBy->basic.kind.trade()             ? setBy->basic.kind.trade()->sharesAdded
                              : setBy->basic.kind.journaledShares() ? setBy->basic.kind.journaledShares()->sharesAdded
                                                                    : setBy->sharesNet.value_or(Decimal());
        entry = QStringLiteral(", set by the entry of %1 whose share quantity %2 needs that unit")
                    .arg(RecordableYears::dateText(setBy->tradeDate(), calendar), added.toString());
    }
    return PortfolioManagerError::ledgerInconsistency(
        QStringLiteral("The share quantity %1 cannot be stored: the portfolio stores shares in units of %2 share%3, "
                       "and %1 shares are %4 units, more than the largest count the portfolio database can store "
                       "(%5).")
            .arg(shares.toString(), unit.toString(), entry, (shares * factor).toString(),
                 QString::number(std::numeric_limits<int64_t>::max())));
}

// The row image of an entry, before share counts are scaled.
struct RowImage {
    // Splits and journaled shares never call cashIn, so their cashFactor stays 1 and cashAdded
    // stays zero, and their cash columns store 0.
    TransactionType type = TransactionType::transfer;
    Currency currency;
    Decimal cashFactor = 1;
    Decimal cashAdded;
    // Equity-related kinds only.
    std::shared_ptr<EquityInfo> equity;
    // Stays zero for yields, which move no shares.
    Decimal sharesAdded;
    // Always in the primary currency. Stays zero for splits.
    Decimal equivalentCashAdded;
};

// Maps each yield type to its stored code. A value outside the enum falls through to dividend.
TransactionType yieldCode(YieldType type)
{
    switch (type) {
    case YieldType::dividend:
        return TransactionType::dividend;
    case YieldType::capitalGainsDividend:
        return TransactionType::capitalGainsDividend;
    case YieldType::reinvestedDistribution:
        return TransactionType::reinvestedDistribution;
    case YieldType::returnOfCapital:
        return TransactionType::returnOfCapital;
    }
    return TransactionType::dividend;
}

// Works out, for each kind, the stored type code and currency, whether an equity is involved, and
// signed amounts expressed as additions to the portfolio.
RowImage rowImage(const BasicTransaction& record, const Currency& primary)
{
    const Kind& kind = record.kind;
    RowImage row;
    // Sets the currency and its minor-unit factor together, so cashAdded is converted in the
    // currency it is stated in.
    const auto cashIn = [&](const Currency& currency) {
        row.currency = currency;
        row.cashFactor = powerOfTen(currency.minorUnits);
    };
    switch (kind.kindCase()) {
    case Kind::Case::transfer:
        row.type = TransactionType::transfer;
        cashIn(kind.transferAmount()->currency);
        row.cashAdded = kind.transferAmount()->amount;
        break;
    case Kind::Case::cashAdjustment:
        row.type = TransactionType::cashAdjustment;
        cashIn(kind.cashAdjustmentAmount()->currency);
        row.cashAdded = kind.cashAdjustmentAmount()->amount;
        break;
    case Kind::Case::trade: {
        const auto& trade = *kind.trade();
        row.type = TransactionType::trade;
        cashIn(trade.cashDisposed.currency);
        // Stored as an addition: disposing of 150.00 cash gives a cashAdded of −150.00.
        row.cashAdded = Decimal() - trade.cashDisposed.amount;
        row.equity = trade.equity;
        row.sharesAdded = trade.sharesAdded;
        // The primary-currency equivalent gets the same change of sign.
        row.equivalentCashAdded = Decimal() - trade.equivalentCashDisposed;
        break;
    }
    case Kind::Case::split: {
        const auto& split = *kind.split();
        row.type = TransactionType::split;
        row.currency = primary; // no cash: its cash columns are plain zeros
        row.equity = split.equity;
        // The change in the holding: a prior 100 and a net 300 give 200 added.
        row.sharesAdded = split.netShares - split.priorShares;
        break;
    }
    case Kind::Case::journaledShares: {
        const auto& journal = *kind.journaledShares();
        row.type = TransactionType::journaledShares;
        row.currency = primary;
        row.equity = journal.equity;
        row.sharesAdded = journal.sharesAdded;
        // A missing cost base counts as zero here. saveTransaction has already put it in stored
        // form with journalCostBaseAsStored.
        row.equivalentCashAdded = journal.costBaseAdded.value_or(Decimal());
        break;
    }
    case Kind::Case::yield: {
        const auto& yield = *kind.yield();
        row.type = yieldCode(yield.type);
        cashIn(yield.netAmount.currency);
        row.cashAdded = yield.netAmount.amount;
        row.equity = yield.equity;
        row.equivalentCashAdded = yield.equivalentNetAmount;
        break;
    }
    }
    return row;
}

// Decimal places the share count needs: 2 for 2.50 held as 250 × 10^-2, 0 for whole numbers.
int placesOf(const Decimal& shares)
{
    // For example, 1500 held as 15 × 10^2 has the exponent 2 and needs 0 places.
    return std::max(0, -shares.exponent());
}

} // namespace

// Gives the one form the file keeps, since zero and absent describe the same ledger. When shares
// are added, a missing cost base becomes 0. Otherwise a zero cost base becomes absent, and any
// other value stays as it is.
std::optional<Decimal>
StoredPortfolioManager::journalCostBaseAsStored(const BasicTransaction::Kind::JournaledShares& journal)
{
    if (journal.sharesAdded > Decimal())
        return journal.costBaseAdded.value_or(Decimal());
    if (journal.costBaseAdded && journal.costBaseAdded->isZero())
        return std::nullopt;
    return journal.costBaseAdded;
}

// Converts an amount into whole minor units: 12.34 at a factor of 100 gives 1234. A product with a
// fraction, such as 1.005 at 100 (100.5), is an invalid denomination. A whole product beyond 64
// bits is reported as too large to store.
int64_t StoredPortfolioManager::moneyUnits(const Decimal& amount, const Decimal& factor, const Currency& currency)
{
    const Decimal units = amount * factor;
    if (const auto count = units.toInt64())
        return *count;
    if (!units.isInteger())
        throw PortfolioManagerError::invalidCashDenomination(amount, currency);
    throw PortfolioManagerError::ledgerInconsistency(
        QStringLiteral("The cash amount %1 %2 is larger than the portfolio database can store.")
            .arg(amount.toString(), currency.code));
}

// A fractional count and an out-of-range count are both reported as needing finer units. Where it
// can, saveTransaction checks the range first, so that it can give the fuller message.
int64_t StoredPortfolioManager::shareUnits(const Decimal& shares, const Decimal& factor)
{
    const auto units = (shares * factor).toInt64();
    if (!units)
        throw shareScaleExceeded(shares);
    return *units;
}

// When an interceptor is set, it receives the SQL text of the statement, without the bound values,
// before the statement runs.
void StoredPortfolioManager::runUpdate(const QString& sql, const std::vector<SQLiteValue>& values)
{
    if (m_statementInterceptor)
        m_statementInterceptor(sql);
    m_database.executeUpdate(sql, values);
}

// Queries get the same interception as updates.
SQLiteResultSet StoredPortfolioManager::runQuery(const QString& sql, const std::vector<SQLiteValue>& values)
{
    if (m_statementInterceptor)
        m_statementInterceptor(sql);
    return m_database.executeQuery(sql, values);
}

// Writes one entry's row: it inserts the row when the entry has no transactionId and updates it
// otherwise. Every count is computed before any statement runs. When the entry needs a finer share
// unit, the portfolio's shares are rescaled first, and the equity row is looked up or added before
// the entry's own statement.
void StoredPortfolioManager::saveTransaction(const std::shared_ptr<PortfolioTransaction>& transaction,
                                             const std::shared_ptr<Portfolio>& portfolio)
{
    StoredPortfolio& stored = *storedPortfolio(portfolio);
    StoredPortfolioTransaction* entry = &StoredPortfolioTransaction::of(transaction.get());
    if (auto* journal = entry->basic.kind.journaledShares()) {
        // The record as the file states it (see journalCostBaseAsStored): the same ledger either way, and memory
        // then reads as the file does.
        const auto costBase = journalCostBaseAsStored(*journal);
        // Only an actual change calls keepForChange, and it does so before the record is altered.
        if (costBase != journal->costBaseAdded) {
            keepForChange(transaction, true);
            entry->basic.kind.journaledShares()->costBaseAdded = costBase;
        }
    }

    const Currency& primary = stored.primaryCurrency;
    const Decimal primaryFactor = powerOfTen(primary.minorUnits);
    const RowImage row = rowImage(entry->basic, primary);
    // Every count is worked out first, so that an amount the file cannot hold stops the write before any
    // statement (the share rescale included) runs.
    const int64_t cashAdded = moneyUnits(row.cashAdded, row.cashFactor, row.currency);
    // cashNet uses the same currency factor as cashAdded.
    const int64_t cashNet = moneyUnits(entry->cashNet.value_or(Decimal()), row.cashFactor, row.currency);

    SQLiteValue equityId;
    SQLiteValue shareUnitsAdded;
    SQLiteValue shareUnitsNet;
    SQLiteValue equivalentCashAdded;
    SQLiteValue costBasePrior;
    // Kinds with an equity need their share balance and prior cost base already computed; without
    // them nothing is written.
    if (row.equity) {
        if (!entry->sharesNet || !entry->costBasePrior)
            throw PortfolioManagerError::ledgerInconsistency(
                QStringLiteral("Share balance and/or prior cost base is uncalculated."));
        const Decimal& sharesNet = *entry->sharesNet;
        // These two columns are in the primary currency, unlike the cash columns.
        equivalentCashAdded = moneyUnits(row.equivalentCashAdded, primaryFactor, primary);
        costBasePrior = moneyUnits(*entry->costBasePrior, primaryFactor, primary);

        // For example, 2.5 shares added and a net balance of 10.25 need 2 places, so the required
        // factor is 100.
        const int places = std::max(placesOf(row.sharesAdded), placesOf(sharesNet));
        if (places > kLargestSharePlaces)
            throw shareScaleExceeded(placesOf(row.sharesAdded) >= placesOf(sharesNet) ? row.sharesAdded : sharesNet);
        const Decimal required = powerOfTen(places);
        // The factor only grows. A stored factor of 10 with 100 required rescales to 100, a ratio
        // of 10. A stored factor of 1000 is kept, and 2.5 shares become 2500 units.
        const bool rescales = stored.sharesFactor < required;
        const Decimal factor = rescales ? required : stored.sharesFactor;
        // Without a rescale, a count can overflow in the existing unit even though its own decimal
        // places fit; this check reports that and names the entry that set the unit. With a
        // rescale, shareUnits reports the overflow instead.
        for (const Decimal* shares : {&row.sharesAdded, &sharesNet})
            if (!rescales && !(*shares * factor).toInt64())
                throw shareCountOutOfRange(*shares, factor, entrySettingUnit(stored, transaction.get()), calendar());
        shareUnitsAdded = shareUnits(row.sharesAdded, factor);
        shareUnitsNet = shareUnits(sharesNet, factor);
        // Runs only after both counts have been computed in the new unit, so a count that cannot
        // be stored stops the write before any row is rescaled.
        if (rescales)
            m_database.performInTransaction([&] { rescaleShares(required / stored.sharesFactor, stored, required); });
        // May insert an equities row when this portfolio has none for the equity.
        equityId = equityRowId(row.equity, stored);
    }
    const auto type = static_cast<int64_t>(row.type);
    const SQLiteValue note = entry->basic.note;

    // A new entry takes its row id from the insert, so later saves of it take the update path.
    if (!entry->transactionId) {
        keepForChange(transaction);
        runUpdate(kInsertTransaction, {stored.portfolioId, type, entry->tradeDate(), entry->settlementDate(),
                                       entry->dateSequence, row.currency.number, cashAdded, cashNet, equityId,
                                       shareUnitsAdded, shareUnitsNet, equivalentCashAdded, costBasePrior, note});
        entry->transactionId = m_database.lastInsertRowId();
    } else {
        // The row id and portfolioId are bound last, as kUpdateTransaction expects.
        runUpdate(kUpdateTransaction,
                  {type, entry->tradeDate(), entry->settlementDate(), entry->dateSequence, row.currency.number,
                   cashAdded, cashNet, equityId, shareUnitsAdded, shareUnitsNet, equivalentCashAdded, costBasePrior,
                   note, *entry->transactionId, stored.portfolioId});
    }
}

// Finds the entry that shareCountOutOfRange names. besides, the entry being saved, is skipped so
// that the message does not name it. Returns null when no entry matches.
std::shared_ptr<PortfolioTransaction> StoredPortfolioManager::entrySettingUnit(const StoredPortfolio& portfolio,
                                                                               const PortfolioTransaction* besides)
{
    // The first entry, in ledger order, whose quantity has as many decimal places as the unit.
    int unitPlaces = 0;
    // Counts the decimal places of the factor: 1000 divides down through 100 and 10 to 1, which
    // gives 3, and a factor of 1 gives 0.
    for (Decimal factor = portfolio.sharesFactor; factor > Decimal(1); factor = factor / Decimal(10))
        ++unitPlaces;
    for (const auto& entry : portfolio.transactions()) {
        if (entry.get() == besides)
            continue;
        const RowImage row = rowImage(entry->basic, portfolio.primaryCurrency);
        if (!row.equity)
            continue;
        // Either the added quantity or the resulting balance may be the one that required the
        // unit.
        if (placesOf(row.sharesAdded) == unitPlaces || (entry->sharesNet && placesOf(*entry->sharesNet) == unitPlaces))
            return entry;
    }
    return nullptr;
}

// Returns the id of the equity's row in this portfolio, adding the row when it is missing.
int64_t StoredPortfolioManager::equityRowId(const std::shared_ptr<EquityInfo>& equity, const StoredPortfolio& portfolio)
{
    // A change that writes many rows of one equity looks its row up once.
    int64_t* const known = m_change ? rememberedEquityRowId(portfolio.portfolioId, equity->id()) : nullptr;
    // A remembered value of 0 or less means the equity has not yet been looked up in this change.
    // Outside a change, known is null and the lookup runs every time.
    if (known && *known > 0)
        return *known;
    const int64_t id = [&] {
        {
            // The result set is scoped so that it closes before the insert runs.
            auto rows = runQuery(kFindEquity, {portfolio.portfolioId, equity->id()});
            if (rows.next())
                if (const auto found = rows.int64ForColumn(QStringLiteral("id")))
                    return *found;
        }
        // lastInsertRowId is read directly after the insert, before any other statement runs.
        runUpdate(kAddEquity, {portfolio.portfolioId, equity->id()});
        return m_database.lastInsertRowId();
    }();
    // Remembered for the rest of the change.
    if (known)
        *known = id;
    return id;
}

// Multiplies every stored share count of the portfolio by ratio, the new factor divided by the old
// one, and then records newFactor. For example, 100 / 10 gives 10, so a count of 25 (2.5 shares at
// a factor of 10) becomes 250. All counts are checked before any update runs.
void StoredPortfolioManager::rescaleShares(const Decimal& ratio, StoredPortfolio& portfolio, const Decimal& newFactor)
{
    // Every stored count must stay a 64-bit integer once multiplied.
    const auto checkRange = [&](const SQLiteResultSet& rows, std::initializer_list<const char*> columns) {
        // Checking each column's MIN and MAX is enough: ratio is positive, so if both extremes
        // fit, every value between them fits. A column with no value to read is skipped.
        for (const char* column : columns)
            if (const auto units = rows.int64ForColumn(QString::fromLatin1(column)))
                if (!(Decimal(*units) * ratio).toInt64())
                    throw shareScaleExceeded(Decimal(*units) / portfolio.sharesFactor);
    };
    {
        auto rows = runQuery(kTransactionShareRange, {portfolio.portfolioId});
        if (rows.next())
            checkRange(rows, {"lowAdded", "highAdded", "lowNet", "highNet"});
    }
    {
        auto rows = runQuery(kYearShareRange, {portfolio.portfolioId});
        if (rows.next())
            checkRange(rows, {"low", "high"});
    }

    // The updates run only after both range checks have passed. The in-memory factor is then set
    // to match the stored one.
    runUpdate(kRescaleTransactions, {ratio, ratio, portfolio.portfolioId});
    runUpdate(kRescaleYears, {ratio, portfolio.portfolioId});
    runUpdate(kStoreFactor, {newFactor, portfolio.portfolioId});
    portfolio.sharesFactor = newFactor;
}

// Gives each entry not yet stored its position within its settlement date, counting from 0.
// Entries already stored keep their sequence but still take up a position in the count.
void StoredPortfolioManager::numberNewEntries(StoredPortfolio& portfolio, std::ptrdiff_t fromIndex)
{
    const auto& ledger = portfolio.transactions();
    // fromIndex is clamped into the range 0 to size, so a negative or overlarge index is accepted.
    auto start = static_cast<std::size_t>(std::clamp<std::ptrdiff_t>(fromIndex, 0, std::ssize(ledger)));
    // Steps back to the first entry of that settlement date, because numbering starts at 0 there.
    // With three entries on one date and a fromIndex of 2, numbering starts at index 0 and gives
    // 0, 1 and 2.
    while (start > 0 && start < ledger.size() && ledger[start - 1]->settlementDate() == ledger[start]->settlementDate())
        --start;
    Date previousDate = Date::distantPast();
    int64_t counter = 0;
    for (std::size_t i = start; i < ledger.size(); ++i) {
        const auto& entry = ledger[i];
        if (entry->settlementDate() != previousDate) {
            previousDate = entry->settlementDate();
            counter = 0;
        }
        auto& stored = StoredPortfolioTransaction::of(entry.get());
        // Entries already stored keep their sequence here; persistChanges renumbers stored rows.
        if (!stored.transactionId && stored.dateSequence != counter) {
            keepForChange(entry);
            stored.dateSequence = counter;
        }
        ++counter;
    }
}

// Renumbers every entry from the earliest settlement date in transactions onward, and rewrites the
// row of each entry whose sequence changed. Null entries in the list are skipped, and a list with
// no non-null entry is refused.
void StoredPortfolioManager::persistChanges(const TransactionList& transactions, StoredPortfolio& portfolio)
{
    const auto impossible = [] {
        return PortfolioManagerError::ledgerInconsistency(
            QStringLiteral("Failed to find the first same-dated transaction; impossible."));
    };
    std::optional<Date> earliest;
    for (const auto& transaction : transactions)
        if (transaction && (!earliest || transaction->settlementDate() < *earliest))
            earliest = transaction->settlementDate();
    if (!earliest)
        throw impossible();

    const auto& ledger = portfolio.transactions();
    // Relies on the ledger being sorted by settlement date: it finds the first entry not before
    // the earliest date. Getting no index is reported as impossible.
    const auto start = binarySearchFirstIndex(ledger, [&](const std::shared_ptr<PortfolioTransaction>& entry) {
        return !(entry->settlementDate() < *earliest);
    });
    if (!start)
        throw impossible();
    // From the first entry of the earliest date on, by position: writing a row changes nothing of the list, and
    // a copy of it would cost a reference to every later entry of a long ledger.
    const auto self = portfolio.shared_from_this();
    Date previousDate = Date::distantPast();
    int64_t counter = 0;
    for (std::size_t position = *start; position < ledger.size(); ++position) {
        const auto& entry = ledger[position];
        if (entry->settlementDate() != previousDate) {
            previousDate = entry->settlementDate();
            counter = 0;
        }
        auto& stored = StoredPortfolioTransaction::of(entry.get());
        // Unlike numberNewEntries, this renumbers stored entries as well, and it writes each
        // changed entry's row at once.
        if (stored.dateSequence != counter) {
            keepForChange(entry);
            stored.dateSequence = counter;
            // The qualified name calls this class's saveTransaction even if a derived class
            // overrides it.
            StoredPortfolioManager::saveTransaction(entry, self);
        }
        ++counter;
    }
}

} // namespace quorvel
