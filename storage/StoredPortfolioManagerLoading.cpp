// Reading the portfolio database: portfolios, their year tables and their ledgers.
#include "StoredPortfolioManager.h"

#include "BasicTransaction.h"
#include "CurrencyAmount.h"
#include "EquityInfo.h"
#include "JsonError.h"
#include "PortfolioManagerError.h"
#include "PortfolioSnapshot.h"
#include "QuoteProvider.h"
#include "RecordableYears.h"
#include "StoredPortfolio.h"
#include "StoredPortfolioTransaction.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

using Kind = BasicTransaction::Kind;
using YieldType = Kind::Yield::YieldType;
using TransactionType = StoredPortfolioManager::TransactionType;

const QString kSelectPortfolios = QStringLiteral("SELECT * FROM portfolios ORDER BY dateCreated ASC;");
const QString kSelectEquityTotals = QStringLiteral("SELECT * FROM equitiesByYear LEFT JOIN equities\n"
                                                   "ON equitiesByYear.equityId = equities.id\n"
                                                   "WHERE equitiesByYear.portfolioId = ?\n"
                                                   "ORDER BY year ASC;");
const QString kSelectCashTotals = QStringLiteral("SELECT * FROM cashByYear\n"
                                                 "WHERE cashByYear.portfolioId = ?\n"
                                                 "ORDER BY year ASC;");
// The ledger's rows and the identifiers of their equities, read apart and joined here. The rows come as the
// portfolio's index holds them and are put in ledger order (settlement date, then sequence, then row id) here,
// which costs far less than SQLite's sorter; they are read in that order by SQLite only to tell which faulty row
// comes first.
const QString kCountTransactions = QStringLiteral("SELECT count(*) FROM transactions WHERE portfolioId = ?;");
const QString kSelectTransactions = QStringLiteral("SELECT * FROM transactions WHERE portfolioId = ?;");
// The same by a plain pass over the table, which is quicker than going through the portfolio index for each
// row when the table holds little besides the portfolio's own rows.
const QString kScanTransactions = QStringLiteral("SELECT * FROM transactions NOT INDEXED WHERE portfolioId = ?;");
const QString kSelectTransactionsInLedgerOrder = QStringLiteral("SELECT * FROM transactions WHERE portfolioId = ?\n"
                                                                "ORDER BY settlementDate ASC, sequence ASC, id ASC;");
const QString kSelectEquityIdentifiers = QStringLiteral("SELECT id, equityIdentifier FROM equities;");

// Turns stored counts back into decimals: minor units of a currency, or share units of a portfolio.
class Unscaler {
public:
    // Division by `factor`; the powers of ten the file uses take an exact shortcut.
    explicit Unscaler(const Decimal& factor) : m_factor(factor)
    {
        const Decimal compact = factor.compacted();
        if (compact.significand() == 1 && !compact.isNegative() && !compact.isNaN())
            m_power = compact.exponent();
    }
    static Unscaler minorUnits(const Currency& currency)
    {
        return Unscaler(Decimal::fromParts(1, static_cast<int>(currency.minorUnits), false));
    }

    Decimal operator()(const Decimal& count) const
    {
        if (m_power)
            return count.scaledByPowerOfTen(-*m_power).compacted();
        return count / m_factor;
    }

private:
    Decimal m_factor;
    std::optional<int> m_power;
};

Currency currencyNumbered(int64_t number)
{
    auto currency = Currency::byNumber(number);
    if (!currency)
        throw PortfolioManagerError::unknownCurrency(number);
    return std::move(*currency);
}

std::optional<YieldType> yieldType(TransactionType type)
{
    switch (type) {
    case TransactionType::dividend:
        return YieldType::dividend;
    case TransactionType::capitalGainsDividend:
        return YieldType::capitalGainsDividend;
    case TransactionType::reinvestedDistribution:
        return YieldType::reinvestedDistribution;
    case TransactionType::returnOfCapital:
        return YieldType::returnOfCapital;
    default:
        return std::nullopt;
    }
}

// The kind of a stored row as a message names it ("a dividend"); "a transaction" for a code that names none.
QString kindText(std::optional<int64_t> code)
{
    static const char* const names[] = {"a transfer",
                                        "a trade",
                                        "a split",
                                        "a dividend",
                                        "a capital gains dividend",
                                        "a reinvested distribution",
                                        "a return of capital",
                                        "a cash adjustment",
                                        "a journal of shares"};
    if (!code || *code < 1 || *code > 9)
        return QStringLiteral("a transaction");
    return QString::fromLatin1(names[*code - 1]);
}

bool isEquityRelated(TransactionType type)
{
    return type != TransactionType::transfer && type != TransactionType::cashAdjustment;
}

bool hasCashBalance(TransactionType type)
{
    return type != TransactionType::split && type != TransactionType::journaledShares;
}

// Puts entries read in any order into ledger order: by settlement date, then sequence, then row id. False,
// with the entries as they were, where SQLite might order them otherwise: settlement dates from 2^53 seconds
// on, where a double no longer tells every stored integer apart.
bool putInLedgerOrder(Portfolio::TransactionList& entries)
{
    const auto place = [](const std::shared_ptr<PortfolioTransaction>& entry) {
        const auto& stored = static_cast<const StoredPortfolioTransaction&>(*entry);
        return std::tuple(stored.basic.settlementDate.secondsSince1970, stored.dateSequence, *stored.transactionId);
    };
    constexpr double exactLimit = 9007199254740992.0;
    bool ordered = true;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!(std::abs(entries[i]->basic.settlementDate.secondsSince1970) < exactLimit))
            return false;
        if (i > 0 && place(entries[i]) < place(entries[i - 1]))
            ordered = false;
    }
    if (!ordered) // the rows were written in ledger order, unless entries were later put before others
        std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) { return place(a) < place(b); });
    return true;
}

// Rebuilds the entries of one portfolio from the rows of one query. The columns are found by name once,
// and each row is then read by index.
class TransactionRowReader {
public:
    // `equityIdentifiers`: the identifier of each equities row (nothing where NULL), by row id.
    // `dates`: what a stored date must be, and how a refusal names the file and the portfolio.
    struct StoredDates {
        std::optional<RecordableYears::Instants> recordable;
        Calendar calendar;
        QString database;  // "The portfolio database “…”"
        QString portfolio; // "the portfolio “Growth”"
    };

    TransactionRowReader(const StoredPortfolio& portfolio, QuoteProvider& quoteProvider, const SQLiteResultSet& rows,
                         const std::unordered_map<int64_t, std::optional<QString>>& equityIdentifiers,
                         std::size_t expectedCount, StoredDates dates)
        : m_owner(std::const_pointer_cast<Portfolio>(portfolio.weak_from_this().lock())),
          m_quoteProvider(quoteProvider), m_equityIdentifiers(equityIdentifiers), m_shares(portfolio.sharesFactor),
          m_primary(Unscaler::minorUnits(portfolio.primaryCurrency)), m_columns(rows), m_entries(expectedCount),
          m_dates(std::move(dates))
    {
    }

    std::shared_ptr<PortfolioTransaction> entry(const SQLiteResultSet& row)
    {
        const Columns& at = m_columns;
        const auto id = row.int64ForColumn(at.id);
        const auto typeNumber = row.decimalForColumn(at.type);
        const auto tradeDate = row.dateForColumn(at.tradeDate);
        const auto settlementDate = row.dateForColumn(at.settlementDate);
        const auto sequence = row.int64ForColumn(at.sequence);
        const auto currencyNumber = row.int64ForColumn(at.currency);
        const auto cashAdded = row.decimalForColumn(at.cashAdded);
        const auto cashNet = row.decimalForColumn(at.cashNet);
        // The dates first: one that no one means would cost every later walk over the years a year for each
        // year up to it, and one that is no number at all would read as missing.
        const auto typeCode = typeNumber ? typeNumber->toInt64() : std::nullopt;
        requireRecordable(row, at.tradeDate, tradeDate, "trade", id, typeCode);
        requireRecordable(row, at.settlementDate, settlementDate, "settlement", id, typeCode);
        if (!id || !typeNumber || !tradeDate || !settlementDate || !sequence || !currencyNumber || !cashAdded ||
            !cashNet)
            throw PortfolioManagerError::ledgerInconsistency(QStringLiteral("Missing common transaction data."));

        const auto& code = typeCode;
        if (!code || *code < 1 || *code > 9)
            throw PortfolioManagerError::ledgerInconsistency(QStringLiteral("Unknown transaction type (") +
                                                             typeNumber->toString() + QStringLiteral("."));
        const auto type = static_cast<TransactionType>(*code);
        const CashColumns& cashOfRow = currencyNumbered(*currencyNumber);
        const Currency& currency = cashOfRow.currency;
        const Unscaler& cash = cashOfRow.minorUnits;

        std::optional<Decimal> sharesNet;
        std::optional<Decimal> costBasePrior;
        std::optional<Kind> kind;
        if (isEquityRelated(type)) {
            const auto equityId = row.int64ForColumn(at.equityId);
            const std::optional<QString>* identifier = equityId ? equityIdentifier(*equityId) : nullptr;
            const bool hasEquity = identifier && *identifier;
            const auto shareUnitsAdded = row.decimalForColumn(at.shareUnitsAdded);
            const auto shareUnitsNet = row.decimalForColumn(at.shareUnitsNet);
            const auto equivalentCashAdded = row.decimalForColumn(at.equivalentCashAdded);
            const auto storedCostBasePrior = row.decimalForColumn(at.costBasePrior);
            if (!hasEquity || !shareUnitsAdded || !shareUnitsNet || !equivalentCashAdded || !storedCostBasePrior)
                throw PortfolioManagerError::ledgerInconsistency(
                    QStringLiteral("Missing equity-related transaction data."));
            std::shared_ptr<EquityInfo> equity = equityOf(*equityId, **identifier);
            const Decimal sharesAdded = m_shares(*shareUnitsAdded);
            const Decimal equivalent = m_primary(*equivalentCashAdded);
            sharesNet = m_shares(*shareUnitsNet);
            costBasePrior = m_primary(*storedCostBasePrior);
            if (type == TransactionType::trade) {
                kind = Kind::Trade{std::move(equity), CurrencyAmount{currency, -cash(*cashAdded)}, -equivalent,
                                   sharesAdded};
            } else if (type == TransactionType::split) {
                kind = Kind::Split{std::move(equity), m_shares(*shareUnitsNet - *shareUnitsAdded), *sharesNet};
            } else if (type == TransactionType::journaledShares) {
                Kind::JournaledShares journal{std::move(equity), sharesAdded, equivalent};
                journal.costBaseAdded = StoredPortfolioManager::journalCostBaseAsStored(journal);
                kind = std::move(journal);
            } else {
                kind = Kind::Yield{*yieldType(type), std::move(equity), *sharesNet,
                                   CurrencyAmount{currency, cash(*cashAdded)}, equivalent};
            }
        } else {
            CurrencyAmount amount{currency, cash(*cashAdded)};
            kind = type == TransactionType::transfer ? Kind::transfer(std::move(amount))
                                                     : Kind::cashAdjustment(std::move(amount));
        }

        auto entry = m_entries.make(BasicTransaction{std::move(*kind), *tradeDate, *settlementDate, std::nullopt},
                                    m_owner, false);
        if (hasCashBalance(type))
            entry->cashNet = cash(*cashNet);
        entry->sharesNet = std::move(sharesNet);
        entry->costBasePrior = std::move(costBasePrior);
        entry->basic.note = row.textForColumn(at.note);
        entry->dateSequence = *sequence;
        entry->transactionId = *id;
        return entry;
    }

private:
    // Refuses a date of the row outside the recordable years, or a value of the column that is not a number,
    // naming the file, the portfolio, the row and its kind, which date it is and what it holds.
    void requireRecordable(const SQLiteResultSet& row, int column, const std::optional<Date>& date, const char* which,
                           std::optional<int64_t> id, std::optional<int64_t> typeCode) const
    {
        QString given;
        if (date) {
            if (!m_dates.recordable || m_dates.recordable->contain(*date))
                return;
            given = RecordableYears::dateText(*date, m_dates.calendar);
        } else if (const auto text = row.textForColumn(column)) {
            given = QStringLiteral("“%1”").arg(*text);
        } else {
            return; // NULL: missing, as the check of the common columns says
        }
        const QString entry = id ? QStringLiteral("%1 (row %2)").arg(kindText(typeCode)).arg(*id) : kindText(typeCode);
        throw PortfolioManagerError::ledgerInconsistency(
            QStringLiteral("%1 holds %2 of %3 whose %4 date %5 is not within %6.")
                .arg(m_dates.database, entry, m_dates.portfolio, QLatin1String(which), given,
                     RecordableYears::description()));
    }

    struct Columns {
        explicit Columns(const SQLiteResultSet& rows)
            : id(find(rows, "id")), type(find(rows, "type")), tradeDate(find(rows, "tradedate")),
              settlementDate(find(rows, "settlementdate")), sequence(find(rows, "sequence")),
              currency(find(rows, "currency")), cashAdded(find(rows, "cashadded")), cashNet(find(rows, "cashnet")),
              equityId(find(rows, "equityid")), shareUnitsAdded(find(rows, "shareunitsadded")),
              shareUnitsNet(find(rows, "shareunitsnet")), equivalentCashAdded(find(rows, "equivalentcashadded")),
              costBasePrior(find(rows, "costbaseprior")), note(find(rows, "note"))
        {
        }
        // −1, which reads as a missing column, when the result has no such column.
        static int find(const SQLiteResultSet& rows, const char* name)
        {
            return rows.columnIndex(QLatin1String(name)).value_or(-1);
        }

        int id, type, tradeDate, settlementDate, sequence, currency, cashAdded, cashNet, equityId, shareUnitsAdded,
            shareUnitsNet, equivalentCashAdded, costBasePrior, note;
    };

    struct CashColumns {
        Currency currency;
        Unscaler minorUnits;
    };

    // The currency of a number, with its scale; each number is looked up once.
    const CashColumns& currencyNumbered(int64_t number)
    {
        const auto found = m_currencies.find(number);
        if (found != m_currencies.end())
            return found->second;
        Currency currency = quorvel::currencyNumbered(number);
        Unscaler minorUnits = Unscaler::minorUnits(currency);
        return m_currencies.emplace(number, CashColumns{std::move(currency), std::move(minorUnits)}).first->second;
    }

    // The identifier of the equities row, as a join with it reads it: nothing without such a row.
    const std::optional<QString>* equityIdentifier(int64_t equityId) const
    {
        const auto found = m_equityIdentifiers.find(equityId);
        return found == m_equityIdentifiers.end() ? nullptr : &found->second;
    }

    // The provider's equity for an equities row. Rows of one equity share one equities row, so each
    // identifier is resolved once, not once per entry.
    std::shared_ptr<EquityInfo> equityOf(int64_t equityId, const QString& identifier)
    {
        const auto found = m_equities.find(equityId);
        if (found != m_equities.end())
            return found->second;
        auto equity = m_quoteProvider.equityInfo(identifier);
        m_equities.emplace(equityId, equity);
        return equity;
    }

    std::weak_ptr<Portfolio> m_owner;
    QuoteProvider& m_quoteProvider;
    const std::unordered_map<int64_t, std::optional<QString>>& m_equityIdentifiers;
    Unscaler m_shares;
    Unscaler m_primary;
    Columns m_columns;
    StoredPortfolioTransaction::Batch m_entries;
    std::unordered_map<int64_t, CashColumns> m_currencies;               // by ISO 4217 number
    std::unordered_map<int64_t, std::shared_ptr<EquityInfo>> m_equities; // by equities row id
    StoredDates m_dates;
};

} // namespace

void StoredPortfolioManager::loadPortfolios()
{
    std::vector<std::shared_ptr<StoredPortfolio>> loaded;
    SQLiteResultSet rows = m_database.executeQuery(kSelectPortfolios);
    while (rows.next())
        loaded.push_back(loadPortfolio(rows));
    PortfolioList portfolios(loaded.begin(), loaded.end());
    m_storedPortfolios = std::move(loaded);
    m_portfolios = std::move(portfolios);
}

std::shared_ptr<StoredPortfolio> StoredPortfolioManager::loadPortfolio(const SQLiteResultSet& row)
{
    const auto id = row.int64ForColumn(QStringLiteral("id"));
    const auto dateCreated = row.dateForColumn(QStringLiteral("dateCreated"));
    const auto name = row.textForColumn(QStringLiteral("name"));
    const auto primaryCurrency = row.int64ForColumn(QStringLiteral("primaryCurrency"));
    const auto sharesFactor = row.decimalForColumn(QStringLiteral("sharesFactor"));
    if (!id || !dateCreated || !name || !primaryCurrency || !sharesFactor)
        throw PortfolioManagerError::ledgerInconsistency(QStringLiteral("Missing portfolio data."));

    auto portfolio = std::make_shared<StoredPortfolio>(weakStoredSelf(), currencyNumbered(*primaryCurrency), *id);
    portfolio->name = *name;
    portfolio->dateCreated = *dateCreated;
    portfolio->sharesFactor = *sharesFactor;
    if (const auto settingsJson = row.bytesForColumn(QStringLiteral("settings"))) {
        PortfolioSettings settings;
        try {
            settings = PortfolioSettings::decoded(*settingsJson);
        } catch (const JsonError& error) {
            // The decoder's text says what is wrong, not in which portfolio.
            const QString which = portfolio->name.isEmpty()
                                      ? QStringLiteral("the untitled portfolio of row %1").arg(*id)
                                      : QStringLiteral("the portfolio “%1”").arg(portfolio->name);
            throw JsonError(QStringLiteral("The settings of %1 cannot be read: %2").arg(which, error.message()));
        }
        portfolio->allowsNegativeBalances = settings.allowsNegativeBalances;
        portfolio->usesCashAccounts = settings.usesCashAccounts;
    }
    loadYearlyTotals(*portfolio);
    return portfolio;
}

void StoredPortfolioManager::loadYearlyTotals(StoredPortfolio& portfolio)
{
    std::map<int64_t, PortfolioSnapshot> snapshots;
    const Unscaler primary = Unscaler::minorUnits(portfolio.primaryCurrency);
    const Unscaler shares(portfolio.sharesFactor);
    const QString missingColumns = QStringLiteral("Missing columns in portfolio totals result.");

    SQLiteResultSet equityRows = m_database.executeQuery(kSelectEquityTotals, {portfolio.portfolioId});
    while (equityRows.next()) {
        const auto identifier = equityRows.textForColumn(QStringLiteral("equityIdentifier"));
        const auto costBase = equityRows.decimalForColumn(QStringLiteral("costBase"));
        const auto grossCapitalGain = equityRows.decimalForColumn(QStringLiteral("grossCapitalGain"));
        if (!identifier || !costBase || !grossCapitalGain)
            throw PortfolioManagerError::ledgerInconsistency(missingColumns);
        const auto equity = quoteProvider()->equityInfo(*identifier);
        const int64_t year = equityRows.int64ForColumn(QStringLiteral("year")).value_or(0);
        const int64_t shareUnitsHeld = equityRows.int64ForColumn(QStringLiteral("shareUnitsHeld")).value_or(0);

        PortfolioSnapshot& snapshot = snapshots[year];
        auto holding = snapshot.equitySnapshot(equity);
        holding.sharesHeld = shares(Decimal(shareUnitsHeld));
        holding.costBase = primary(*costBase);
        holding.cumulativeCapitalGain = primary(*grossCapitalGain);
        snapshot.setEquitySnapshot(equity, std::move(holding));
    }

    SQLiteResultSet cashRows = m_database.executeQuery(kSelectCashTotals, {portfolio.portfolioId});
    while (cashRows.next()) {
        const auto currencyNumber = cashRows.int64ForColumn(QStringLiteral("currency"));
        const auto cashOnHand = cashRows.decimalForColumn(QStringLiteral("cashOnHand"));
        const auto netDeposited = cashRows.decimalForColumn(QStringLiteral("netDeposited"));
        if (!currencyNumber || !cashOnHand || !netDeposited)
            throw PortfolioManagerError::ledgerInconsistency(missingColumns);
        const Currency currency = currencyNumbered(*currencyNumber);
        const Unscaler cash = Unscaler::minorUnits(currency);
        const int64_t year = cashRows.int64ForColumn(QStringLiteral("year")).value_or(0);

        PortfolioSnapshot& snapshot = snapshots[year];
        auto balance = snapshot.currencySnapshot(currency);
        balance.cashOnHand = cash(*cashOnHand);
        balance.netCashDeposited = cash(*netDeposited);
        snapshot.setCurrencySnapshot(currency, std::move(balance));
    }

    portfolio.snapshotsByYear = std::move(snapshots);
}

Portfolio::TransactionList StoredPortfolioManager::loadTransactions(const StoredPortfolio& portfolio)
{
    std::unordered_map<int64_t, std::optional<QString>> equityIdentifiers;
    SQLiteResultSet equityRows = m_database.executeQuery(kSelectEquityIdentifiers);
    while (equityRows.next())
        if (const auto id = equityRows.int64ForColumn(0))
            equityIdentifiers.emplace(*id, equityRows.textForColumn(1));

    const TransactionRowReader::StoredDates dates{
        recordableDates(), calendar(), databaseDescription(),
        portfolio.name.isEmpty() ? QStringLiteral("the untitled portfolio %1").arg(portfolio.portfolioId)
                                 : QStringLiteral("the portfolio “%1”").arg(portfolio.name)};

    // Which faulty row is reported depends on the order of reading: after any failure the rows are read
    // again in ledger order, so that the error is the one of the first faulty row in that order.
    try {
        SQLiteResultSet counted = m_database.executeQuery(kCountTransactions, {portfolio.portfolioId});
        const auto count = static_cast<std::size_t>(counted.next() ? counted.int64ForColumn(0).value_or(0) : 0);
        counted.close();
        const bool onlyPortfolio = m_portfolios.size() == 1;
        SQLiteResultSet rows =
            m_database.executeQuery(onlyPortfolio ? kScanTransactions : kSelectTransactions, {portfolio.portfolioId});
        TransactionRowReader reader(portfolio, *quoteProvider(), rows, equityIdentifiers, count, dates);
        Portfolio::TransactionList entries;
        // With room to grow: a list at full capacity would be copied whole by the first entry added.
        entries.reserve(count + count / 8 + 64);
        while (rows.next())
            entries.push_back(reader.entry(rows));
        if (putInLedgerOrder(entries))
            return entries;
    } catch (const std::exception&) {
    }
    SQLiteResultSet rows = m_database.executeQuery(kSelectTransactionsInLedgerOrder, {portfolio.portfolioId});
    TransactionRowReader reader(portfolio, *quoteProvider(), rows, equityIdentifiers, 0, dates);
    Portfolio::TransactionList entries;
    while (rows.next())
        entries.push_back(reader.entry(rows));
    return entries;
}

} // namespace quorvel
