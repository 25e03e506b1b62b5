// Reading the portfolio database: portfolios, their year tables and their ledgers.
#include "StoredPortfolioManager.h"

#include "BasicTransaction.h"
#include "CurrencyAmount.h"
#include "EquityInfo.h"
#include "JsonError.h"
#include "PortfolioManagerError.h"
#include "PortfolioSnapshot.h"
#include "QuoteProvider.h"
#include "QuotedText.h"
#include "RecordableYears.h"
#include "StoredDataRefusal.h"
#include "StoredPortfolio.h"
#include "StoredPortfolioTransaction.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <map>
#include <set>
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
// The equities row's own id and portfolio under names of their own, apart from the year row's.
const QString kSelectEquityTotals =
    QStringLiteral("SELECT equitiesByYear.*, equities.id AS equityRowId, equities.portfolioId AS equityPortfolioId,\n"
                   "equities.equityIdentifier\n"
                   "FROM equitiesByYear LEFT JOIN equities\n"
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
const QString kSelectEquityIdentifiers = QStringLiteral("SELECT id, equityIdentifier, portfolioId FROM equities;");

// Each table must tell its rows apart by their ids: a table rebuilt without its primary key takes rows of one id
// twice, and rows added to it get none.
const char* const kTables[] = {"portfolios", "equities", "equitiesByYear", "cashByYear", "transactions"};

// The tables of rows that belong to a portfolio, and what their rows are called.
struct OwnedTable {
    const char* name;
    const char* row;
};
const OwnedTable kOwnedTables[] = {{"equities", "an equity"},
                                   {"equitiesByYear", "a year-end holding"},
                                   {"cashByYear", "a year-end cash balance"},
                                   {"transactions", "a transaction"}};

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
    // An equities row: its identifier (nothing where NULL) and its portfolio.
    struct EquityRow {
        std::optional<QString> identifier;
        std::optional<int64_t> portfolioId;
    };
    // `dates`: what a stored date must be, and how a refusal names the file and the portfolio.
    struct StoredDates {
        std::optional<RecordableYears::Instants> recordable;
        Calendar calendar;
        QString database;  // "The portfolio database “…”"
        QString portfolio; // "the portfolio “Growth”"
    };

    // `equityRows`: every equities row, by row id.
    TransactionRowReader(const StoredPortfolio& portfolio, QuoteProvider& quoteProvider, const SQLiteResultSet& rows,
                         const std::unordered_map<int64_t, EquityRow>& equityRows, std::size_t expectedCount,
                         StoredDates dates)
        : m_owner(std::const_pointer_cast<Portfolio>(portfolio.weak_from_this().lock())),
          m_portfolioId(portfolio.portfolioId), m_quoteProvider(quoteProvider), m_equityRows(equityRows),
          m_shares(portfolio.sharesFactor), m_primary(Unscaler::minorUnits(portfolio.primaryCurrency)), m_columns(rows),
          m_entries(expectedCount), m_dates(std::move(dates))
    {
    }

    // The entry of the row; a row the application would not have written is refused, naming it.
    std::shared_ptr<PortfolioTransaction> entry(const SQLiteResultSet& row)
    {
        const Columns& at = m_columns;
        const auto id = row.int64ForColumn(at.id);
        const auto typeCode = row.int64ForColumn(at.type);
        const auto tradeDate = row.dateForColumn(at.tradeDate);
        const auto settlementDate = row.dateForColumn(at.settlementDate);
        const auto sequence = row.int64ForColumn(at.sequence);
        const auto currencyNumber = row.int64ForColumn(at.currency);
        const auto cashAdded = row.int64ForColumn(at.cashAdded);
        const auto cashNet = row.int64ForColumn(at.cashNet);
        // The dates first: one that no one means would cost every later walk over the years a year for each
        // year up to it.
        requireRecordable(row, at.tradeDate, tradeDate, "trade", id, typeCode);
        requireRecordable(row, at.settlementDate, settlementDate, "settlement", id, typeCode);
        if (*settlementDate < *tradeDate)
            throw refused(id, typeCode,
                          QStringLiteral("whose settlement date %1 is before its trade date %2")
                              .arg(RecordableYears::dateText(*settlementDate, m_dates.calendar),
                                   RecordableYears::dateText(*tradeDate, m_dates.calendar)));
        if (!id)
            throw refused(id, typeCode, storedData::whose("id", row, at.id, storedData::wholeNumber));
        if (!typeCode || *typeCode < 1 || *typeCode > 9)
            throw refused(id, typeCode,
                          storedData::whose("type", row, at.type, QStringLiteral("one of the types 1 to 9")));
        if (!sequence)
            throw refused(id, typeCode,
                          storedData::whose("sequence number", row, at.sequence, storedData::wholeNumber));
        if (!currencyNumber)
            throw refused(id, typeCode,
                          storedData::whose("currency", row, at.currency, QStringLiteral("an ISO 4217 number")));
        if (!cashAdded)
            throw refused(id, typeCode, storedData::whose("cash added", row, at.cashAdded, storedData::wholeNumber));
        if (!cashNet)
            throw refused(id, typeCode, storedData::whose("cash balance", row, at.cashNet, storedData::wholeNumber));

        const auto type = static_cast<TransactionType>(*typeCode);
        const CashColumns& cashOfRow = currencyNumbered(*currencyNumber);
        const Currency& currency = cashOfRow.currency;
        const Unscaler& cash = cashOfRow.minorUnits;

        std::optional<Decimal> sharesNet;
        std::optional<Decimal> costBasePrior;
        std::optional<Kind> kind;
        if (isEquityRelated(type)) {
            const auto equityId = row.int64ForColumn(at.equityId);
            const EquityRow* equityRow = equityId ? this->equityRow(*equityId) : nullptr;
            if (!equityRow || equityRow->portfolioId != m_portfolioId)
                throw refused(id, typeCode,
                              storedData::whose("equity row", row, at.equityId,
                                                QStringLiteral("one of the portfolio’s equities")));
            if (!equityRow->identifier)
                throw storedData::refusal(m_dates.database,
                                          storedData::rowText(QStringLiteral("an equity"), equityId, "equities") +
                                              QStringLiteral(" of ") + m_dates.portfolio,
                                          QStringLiteral("whose identifier is missing"));
            const auto shareUnitsAdded = count(row, id, typeCode, at.shareUnitsAdded, "shares added");
            const auto shareUnitsNet = count(row, id, typeCode, at.shareUnitsNet, "share balance");
            const auto equivalentCashAdded = count(row, id, typeCode, at.equivalentCashAdded, "equivalent cash added");
            const auto storedCostBasePrior = count(row, id, typeCode, at.costBasePrior, "prior cost base");
            std::shared_ptr<EquityInfo> equity = equityOf(*equityId, *equityRow->identifier);
            const Decimal sharesAdded = m_shares(shareUnitsAdded);
            const Decimal equivalent = m_primary(equivalentCashAdded);
            sharesNet = m_shares(shareUnitsNet);
            costBasePrior = m_primary(storedCostBasePrior);
            if (type == TransactionType::trade) {
                kind = Kind::Trade{std::move(equity), CurrencyAmount{currency, -cash(Decimal(*cashAdded))}, -equivalent,
                                   sharesAdded};
            } else if (type == TransactionType::split) {
                kind = Kind::Split{std::move(equity), m_shares(shareUnitsNet - shareUnitsAdded), *sharesNet};
            } else if (type == TransactionType::journaledShares) {
                Kind::JournaledShares journal{std::move(equity), sharesAdded, equivalent};
                journal.costBaseAdded = StoredPortfolioManager::journalCostBaseAsStored(journal);
                kind = std::move(journal);
            } else {
                kind = Kind::Yield{*yieldType(type), std::move(equity), *sharesNet,
                                   CurrencyAmount{currency, cash(Decimal(*cashAdded))}, equivalent};
            }
        } else {
            CurrencyAmount amount{currency, cash(Decimal(*cashAdded))};
            kind = type == TransactionType::transfer ? Kind::transfer(std::move(amount))
                                                     : Kind::cashAdjustment(std::move(amount));
        }

        auto entry = m_entries.make(BasicTransaction{std::move(*kind), *tradeDate, *settlementDate, std::nullopt},
                                    m_owner, false);
        if (hasCashBalance(type))
            entry->cashNet = cash(Decimal(*cashNet));
        entry->sharesNet = std::move(sharesNet);
        entry->costBasePrior = std::move(costBasePrior);
        entry->basic.note = row.textForColumn(at.note);
        entry->dateSequence = *sequence;
        entry->transactionId = *id;
        return entry;
    }

private:
    // The refusal of the row, naming the file, the row with its kind and table, and the portfolio.
    PortfolioManagerError refused(std::optional<int64_t> id, std::optional<int64_t> typeCode,
                                  const QString& problem) const
    {
        return storedData::refusal(m_dates.database,
                                   storedData::rowText(kindText(typeCode), id, "transactions") +
                                       QStringLiteral(" of ") + m_dates.portfolio,
                                   problem);
    }

    // A count of units the row holds in the column, as a decimal; anything but a whole 64-bit number is refused.
    Decimal count(const SQLiteResultSet& row, std::optional<int64_t> id, std::optional<int64_t> typeCode, int column,
                  const char* field) const
    {
        const auto units = row.int64ForColumn(column);
        if (!units)
            throw refused(id, typeCode, storedData::whose(field, row, column, storedData::wholeNumber));
        return Decimal(*units);
    }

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
        } else if (row.storageClassForColumn(column) == SQLiteResultSet::StorageClass::null) {
            throw refused(id, typeCode, QStringLiteral("whose %1 date is missing").arg(QLatin1String(which)));
        } else {
            given = storedData::valueText(row, column);
        }
        throw refused(id, typeCode,
                      QStringLiteral("whose %1 date %2 is not within %3")
                          .arg(QLatin1String(which), given, RecordableYears::description()));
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

    // The equities row of the id; null without such a row.
    const EquityRow* equityRow(int64_t equityId) const
    {
        const auto found = m_equityRows.find(equityId);
        return found == m_equityRows.end() ? nullptr : &found->second;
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
    int64_t m_portfolioId;
    QuoteProvider& m_quoteProvider;
    const std::unordered_map<int64_t, EquityRow>& m_equityRows;
    Unscaler m_shares;
    Unscaler m_primary;
    Columns m_columns;
    StoredPortfolioTransaction::Batch m_entries;
    std::unordered_map<int64_t, CashColumns> m_currencies;               // by ISO 4217 number
    std::unordered_map<int64_t, std::shared_ptr<EquityInfo>> m_equities; // by equities row id
    StoredDates m_dates;
};

// Whether the factor is one the application writes: 1, or a larger power of ten up to 10^18 (the finest share
// units a 64-bit count can take).
bool isShareFactor(int64_t factor)
{
    for (int64_t power = 1;; power *= 10) {
        if (power == factor)
            return true;
        if (power > std::numeric_limits<int64_t>::max() / 10)
            return false;
    }
}

// Refuses a table whose column id is not its primary key, naming a row id it holds twice when there is one.
void requireRowIds(SQLiteDatabase& database, const QString& databaseName)
{
    for (const char* table : kTables) {
        bool idIsKey = false;
        int keyColumns = 0;
        SQLiteResultSet columns =
            database.executeQuery(QStringLiteral("PRAGMA table_info(%1);").arg(QLatin1String(table)));
        while (columns.next()) {
            const int64_t key = columns.int64ForColumn(QStringLiteral("pk")).value_or(0);
            keyColumns += key > 0 ? 1 : 0;
            if (key > 0 && columns.textForColumn(QStringLiteral("name")).value_or(QString()).toLower() == u"id" &&
                columns.textForColumn(QStringLiteral("type")).value_or(QString()).toUpper() == u"INTEGER")
                idIsKey = true;
        }
        if (idIsKey && keyColumns == 1)
            continue;
        SQLiteResultSet doubled = database.executeQuery(
            QStringLiteral("SELECT id FROM %1 GROUP BY id HAVING count(*) > 1 ORDER BY id LIMIT 1;")
                .arg(QLatin1String(table)));
        const QString consequence = doubled.next()
                                        ? QStringLiteral("so its rows cannot be told apart (row %1 is held twice)")
                                              .arg(storedData::valueText(doubled, 0))
                                        : QStringLiteral("so rows added to it would have no id");
        throw storedData::refusal(databaseName, QStringLiteral("a table %1").arg(QLatin1String(table)),
                                  QStringLiteral("whose column id is not its primary key, ") + consequence);
    }
}

// Refuses a row of a portfolio that does not exist. The portfolio ids of each table are visited through its
// portfolio index, one look-up per portfolio, not per row.
void requireOwners(SQLiteDatabase& database, const QString& databaseName, const std::set<int64_t>& portfolioIds)
{
    for (const OwnedTable& table : kOwnedTables) {
        const QString name = QLatin1String(table.name);
        const auto requireOwner = [&](const SQLiteResultSet& row) {
            const int column = *row.columnIndex(QStringLiteral("portfolioId"));
            const auto owner = row.int64ForColumn(column);
            if (owner && row.storageClassForColumn(column) == SQLiteResultSet::StorageClass::integer &&
                portfolioIds.contains(*owner))
                return *owner;
            const auto typeColumn = row.columnIndex(QStringLiteral("type"));
            const QString what = typeColumn ? kindText(row.int64ForColumn(*typeColumn)) : QLatin1String(table.row);
            throw storedData::refusal(
                databaseName, storedData::rowText(what, row.int64ForColumn(QStringLiteral("id")), table.name),
                storedData::whose("portfolio", row, column, QStringLiteral("a row of portfolios")));
        };
        {
            SQLiteResultSet row =
                database.executeQuery(QStringLiteral("SELECT * FROM %1 WHERE portfolioId IS NULL LIMIT 1;").arg(name));
            if (row.next())
                requireOwner(row);
        }
        const QString lowest =
            QStringLiteral("SELECT * FROM %1 WHERE portfolioId IS NOT NULL ORDER BY portfolioId LIMIT 1;").arg(name);
        const QString next =
            QStringLiteral("SELECT * FROM %1 WHERE portfolioId > ? ORDER BY portfolioId LIMIT 1;").arg(name);
        std::optional<int64_t> after;
        while (true) {
            SQLiteResultSet row = after ? database.executeQuery(next, {*after}) : database.executeQuery(lowest);
            if (!row.next())
                break;
            after = requireOwner(row);
        }
    }
}

} // namespace

void StoredPortfolioManager::loadPortfolios()
{
    const QString databaseName = databaseDescription();
    requireRowIds(m_database, databaseName);
    std::vector<std::shared_ptr<StoredPortfolio>> loaded;
    std::set<int64_t> portfolioIds;
    SQLiteResultSet rows = m_database.executeQuery(kSelectPortfolios);
    while (rows.next()) {
        loaded.push_back(loadPortfolio(rows));
        portfolioIds.insert(loaded.back()->portfolioId);
    }
    requireOwners(m_database, databaseName, portfolioIds);
    PortfolioList portfolios(loaded.begin(), loaded.end());
    m_storedPortfolios = std::move(loaded);
    m_portfolios = std::move(portfolios);
}

std::shared_ptr<StoredPortfolio> StoredPortfolioManager::loadPortfolio(const SQLiteResultSet& row)
{
    const auto column = [&](const char* name) { return *row.columnIndex(QLatin1String(name)); };
    const int idColumn = column("id");
    const int nameColumn = column("name");
    const auto id = row.int64ForColumn(idColumn);
    const auto name = row.textForColumn(nameColumn);
    const bool named = name && row.storageClassForColumn(nameColumn) != SQLiteResultSet::StorageClass::blob;
    QString subject = storedData::rowText(QStringLiteral("a portfolio"), id, "portfolios");
    if (named && name->isEmpty())
        subject = storedData::rowText(QStringLiteral("an untitled portfolio"), id, "portfolios");
    else if (named)
        subject = storedData::rowText(QStringLiteral("the portfolio “%1”").arg(visibleText(*name)), id, "portfolios");
    const auto refuse = [&](const QString& problem) {
        return storedData::refusal(databaseDescription(), subject, problem);
    };
    if (!id)
        throw refuse(storedData::whose("id", row, idColumn, storedData::wholeNumber));
    if (!named)
        throw refuse(storedData::whose("name", row, nameColumn, QStringLiteral("a text")));

    const int dateColumn = column("dateCreated");
    const auto dateCreated = row.dateForColumn(dateColumn);
    if (!dateCreated || !RecordableYears::contain(*dateCreated)) {
        if (!dateCreated)
            throw refuse(
                storedData::whose("creation date", row, dateColumn, "within " + RecordableYears::description()));
        throw refuse(QStringLiteral("whose creation date %1 is not within %2")
                         .arg(RecordableYears::dateText(*dateCreated, calendar()), RecordableYears::description()));
    }
    const int currencyColumn = column("primaryCurrency");
    const auto primaryCurrency = row.int64ForColumn(currencyColumn);
    if (!primaryCurrency)
        throw refuse(storedData::whose("primary currency", row, currencyColumn, QStringLiteral("an ISO 4217 number")));
    const int factorColumn = column("sharesFactor");
    const auto sharesFactor = row.int64ForColumn(factorColumn);
    if (!sharesFactor || !isShareFactor(*sharesFactor))
        throw refuse(storedData::whose("share factor", row, factorColumn,
                                       QStringLiteral("1 or a larger power of ten up to 10^18")));

    auto portfolio = std::make_shared<StoredPortfolio>(weakStoredSelf(), currencyNumbered(*primaryCurrency), *id);
    portfolio->name = *name;
    portfolio->dateCreated = *dateCreated;
    portfolio->sharesFactor = Decimal(*sharesFactor);
    if (const auto settingsJson = row.bytesForColumn(QStringLiteral("settings"))) {
        PortfolioSettings settings;
        try {
            settings = PortfolioSettings::decoded(*settingsJson);
        } catch (const JsonError& error) {
            // The decoder's text says what is wrong, not in which portfolio.
            const QString which = portfolio->name.isEmpty()
                                      ? QStringLiteral("the untitled portfolio of row %1").arg(*id)
                                      : QStringLiteral("the portfolio “%1”").arg(visibleText(portfolio->name));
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
    const QString database = databaseDescription();
    const QString owner = storedData::portfolioText(portfolio.name, portfolio.portfolioId);

    // Reads one year row: its year, one of the years a stored date falls in, and its counts; anything else is
    // refused naming the row. `kept` holds the row id of each key (equity or currency) of the year so far, for
    // refusing a second row of one key.
    struct YearRows {
        const char* table;
        const char* row; // "a year-end holding"
        std::optional<int64_t> year;
        std::map<QString, int64_t> kept;
    };
    const auto subjectOf = [&](const YearRows& rows, const SQLiteResultSet& row) {
        return storedData::rowText(QLatin1String(rows.row), row.int64ForColumn(QStringLiteral("id")), rows.table) +
               QStringLiteral(" of ") + owner;
    };
    const auto refused = [&](const YearRows& rows, const SQLiteResultSet& row, const QString& problem) {
        return storedData::refusal(database, subjectOf(rows, row), problem);
    };
    const auto yearOf = [&](YearRows& rows, const SQLiteResultSet& row) {
        const int column = *row.columnIndex(QStringLiteral("year"));
        const auto year = row.int64ForColumn(column);
        // The calendar that wrote the tables may have put a recordable date in the year before the first or
        // after the last.
        if (!year || *year < RecordableYears::firstInAnyZone || *year > RecordableYears::lastInAnyZone)
            throw refused(rows, row,
                          storedData::whose("year", row, column, "within " + RecordableYears::description()));
        if (year != rows.year)
            rows.kept.clear();
        rows.year = year;
        return *year;
    };
    const auto countOf = [&](const YearRows& rows, const SQLiteResultSet& row, const char* name, const char* field) {
        const int column = *row.columnIndex(QLatin1String(name));
        const auto units = row.int64ForColumn(column);
        if (!units)
            throw refused(rows, row, storedData::whose(field, row, column, storedData::wholeNumber));
        return Decimal(*units);
    };
    const auto requireFirstOfYear = [&](YearRows& rows, const SQLiteResultSet& row, const QString& key,
                                        const QString& what) {
        const int64_t id = row.int64ForColumn(QStringLiteral("id")).value_or(0);
        const auto [kept, first] = rows.kept.emplace(key, id);
        if (!first)
            throw storedData::refusal(database,
                                      QStringLiteral("two %1 for %2 (rows %3 and %4 of %5) of %6")
                                          .arg(what, QString::number(*rows.year), QString::number(kept->second),
                                               QString::number(id), QLatin1String(rows.table), owner),
                                      QString());
    };

    YearRows equityYears{"equitiesByYear", "a year-end holding", std::nullopt, {}};
    SQLiteResultSet equityRows = m_database.executeQuery(kSelectEquityTotals, {portfolio.portfolioId});
    while (equityRows.next()) {
        const int64_t year = yearOf(equityYears, equityRows);
        const int equityColumn = *equityRows.columnIndex(QStringLiteral("equityId"));
        if (equityRows.int64ForColumn(QStringLiteral("equityPortfolioId")) != portfolio.portfolioId ||
            equityRows.storageClassForColumn(equityColumn) != SQLiteResultSet::StorageClass::integer)
            throw refused(equityYears, equityRows,
                          storedData::whose("equity row", equityRows, equityColumn,
                                            QStringLiteral("one of the portfolio’s equities")));
        const auto identifier = equityRows.textForColumn(QStringLiteral("equityIdentifier"));
        if (!identifier)
            throw storedData::refusal(database,
                                      storedData::rowText(QStringLiteral("an equity"),
                                                          equityRows.int64ForColumn(QStringLiteral("equityRowId")),
                                                          "equities") +
                                          QStringLiteral(" of ") + owner,
                                      QStringLiteral("whose identifier is missing"));
        const Decimal shareUnitsHeld = countOf(equityYears, equityRows, "shareUnitsHeld", "shares held");
        const Decimal costBase = countOf(equityYears, equityRows, "costBase", "cost base");
        const Decimal gain = countOf(equityYears, equityRows, "grossCapitalGain", "capital gain");
        requireFirstOfYear(equityYears, equityRows, *identifier,
                           QStringLiteral("year-end holdings of “%1”").arg(visibleText(*identifier)));
        const auto equity = quoteProvider()->equityInfo(*identifier);

        PortfolioSnapshot& snapshot = snapshots[year];
        auto holding = snapshot.equitySnapshot(equity);
        holding.sharesHeld = shares(shareUnitsHeld);
        holding.costBase = primary(costBase);
        holding.cumulativeCapitalGain = primary(gain);
        snapshot.setEquitySnapshot(equity, std::move(holding));
    }

    YearRows cashYears{"cashByYear", "a year-end cash balance", std::nullopt, {}};
    SQLiteResultSet cashRows = m_database.executeQuery(kSelectCashTotals, {portfolio.portfolioId});
    while (cashRows.next()) {
        const int64_t year = yearOf(cashYears, cashRows);
        const int currencyColumn = *cashRows.columnIndex(QStringLiteral("currency"));
        const auto currencyNumber = cashRows.int64ForColumn(currencyColumn);
        if (!currencyNumber)
            throw refused(
                cashYears, cashRows,
                storedData::whose("currency", cashRows, currencyColumn, QStringLiteral("an ISO 4217 number")));
        const Decimal cashOnHand = countOf(cashYears, cashRows, "cashOnHand", "cash on hand");
        const Decimal netDeposited = countOf(cashYears, cashRows, "netDeposited", "net deposits");
        const Currency currency = currencyNumbered(*currencyNumber);
        requireFirstOfYear(cashYears, cashRows, currency.code,
                           QStringLiteral("year-end cash balances in %1").arg(currency.code));
        const Unscaler cash = Unscaler::minorUnits(currency);

        PortfolioSnapshot& snapshot = snapshots[year];
        auto balance = snapshot.currencySnapshot(currency);
        balance.cashOnHand = cash(cashOnHand);
        balance.netCashDeposited = cash(netDeposited);
        snapshot.setCurrencySnapshot(currency, std::move(balance));
    }

    portfolio.snapshotsByYear = std::move(snapshots);
}

Portfolio::TransactionList StoredPortfolioManager::loadTransactions(const StoredPortfolio& portfolio)
{
    std::unordered_map<int64_t, TransactionRowReader::EquityRow> equityRows;
    SQLiteResultSet equities = m_database.executeQuery(kSelectEquityIdentifiers);
    while (equities.next())
        if (const auto id = equities.int64ForColumn(0))
            equityRows.emplace(*id,
                               TransactionRowReader::EquityRow{equities.textForColumn(1), equities.int64ForColumn(2)});

    const TransactionRowReader::StoredDates dates{recordableDates(), calendar(), databaseDescription(),
                                                  storedData::portfolioText(portfolio.name, portfolio.portfolioId)};

    // Which faulty row is reported depends on the order of reading: after any failure the rows are read
    // again in ledger order, so that the error is the one of the first faulty row in that order.
    try {
        SQLiteResultSet counted = m_database.executeQuery(kCountTransactions, {portfolio.portfolioId});
        const auto count = static_cast<std::size_t>(counted.next() ? counted.int64ForColumn(0).value_or(0) : 0);
        counted.close();
        const bool onlyPortfolio = m_portfolios.size() == 1;
        SQLiteResultSet rows =
            m_database.executeQuery(onlyPortfolio ? kScanTransactions : kSelectTransactions, {portfolio.portfolioId});
        TransactionRowReader reader(portfolio, *quoteProvider(), rows, equityRows, count, dates);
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
    TransactionRowReader reader(portfolio, *quoteProvider(), rows, equityRows, 0, dates);
    Portfolio::TransactionList entries;
    while (rows.next())
        entries.push_back(reader.entry(rows));
    return entries;
}

} // namespace quorvel
