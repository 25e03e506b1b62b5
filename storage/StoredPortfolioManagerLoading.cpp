// Reading the portfolio database: portfolios, their year tables and their ledgers.
#include "StoredPortfolioManager.h"

#include "BasicTransaction.h"
#include "CurrencyAmount.h"
#include "EquityInfo.h"
#include "PortfolioManagerError.h"
#include "PortfolioSnapshot.h"
#include "QuoteProvider.h"
#include "StoredPortfolio.h"
#include "StoredPortfolioTransaction.h"

#include <map>
#include <unordered_map>
#include <utility>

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
const QString kSelectTransactions = QStringLiteral("SELECT transactions.*, equities.equityIdentifier\n"
                                                   "FROM transactions\n"
                                                   "LEFT JOIN equities ON equities.id = transactions.equityId\n"
                                                   "WHERE transactions.portfolioId = ?\n"
                                                   "ORDER BY settlementDate ASC, sequence ASC, transactions.id ASC;");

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

bool isEquityRelated(TransactionType type)
{
    return type != TransactionType::transfer && type != TransactionType::cashAdjustment;
}

bool hasCashBalance(TransactionType type)
{
    return type != TransactionType::split && type != TransactionType::journaledShares;
}

// Rebuilds the entries of one portfolio from its rows.
class TransactionRowReader {
public:
    TransactionRowReader(const StoredPortfolio& portfolio, QuoteProvider& quoteProvider)
        : m_owner(std::const_pointer_cast<Portfolio>(portfolio.weak_from_this().lock())),
          m_quoteProvider(quoteProvider), m_shares(portfolio.sharesFactor),
          m_primary(Unscaler::minorUnits(portfolio.primaryCurrency))
    {
    }

    // Column names are found case-insensitively; written in lower case they are looked up without a copy,
    // which matters at a hundred thousand rows.
    std::shared_ptr<PortfolioTransaction> entry(const SQLiteResultSet& row)
    {
        const auto id = row.int64ForColumn(QStringLiteral("id"));
        const auto typeNumber = row.decimalForColumn(QStringLiteral("type"));
        const auto tradeDate = row.dateForColumn(QStringLiteral("tradedate"));
        const auto settlementDate = row.dateForColumn(QStringLiteral("settlementdate"));
        const auto sequence = row.int64ForColumn(QStringLiteral("sequence"));
        const auto currencyNumber = row.int64ForColumn(QStringLiteral("currency"));
        const auto cashAdded = row.decimalForColumn(QStringLiteral("cashadded"));
        const auto cashNet = row.decimalForColumn(QStringLiteral("cashnet"));
        if (!id || !typeNumber || !tradeDate || !settlementDate || !sequence || !currencyNumber || !cashAdded ||
            !cashNet)
            throw PortfolioManagerError::ledgerInconsistency(QStringLiteral("Missing common transaction data."));

        const auto code = typeNumber->toInt64();
        if (!code || *code < 1 || *code > 9)
            throw PortfolioManagerError::ledgerInconsistency(QStringLiteral("Unknown transaction type (") +
                                                             typeNumber->toString() + QStringLiteral("."));
        const auto type = static_cast<TransactionType>(*code);
        const Currency currency = currencyNumbered(*currencyNumber);
        const Unscaler cash = Unscaler::minorUnits(currency);

        std::optional<Decimal> sharesNet;
        std::optional<Decimal> costBasePrior;
        std::optional<Kind> kind;
        if (isEquityRelated(type)) {
            const bool hasEquity = !row.columnIsNull(QStringLiteral("equityidentifier"));
            const auto shareUnitsAdded = row.decimalForColumn(QStringLiteral("shareunitsadded"));
            const auto shareUnitsNet = row.decimalForColumn(QStringLiteral("shareunitsnet"));
            const auto equivalentCashAdded = row.decimalForColumn(QStringLiteral("equivalentcashadded"));
            const auto storedCostBasePrior = row.decimalForColumn(QStringLiteral("costbaseprior"));
            if (!hasEquity || !shareUnitsAdded || !shareUnitsNet || !equivalentCashAdded || !storedCostBasePrior)
                throw PortfolioManagerError::ledgerInconsistency(
                    QStringLiteral("Missing equity-related transaction data."));
            const std::shared_ptr<EquityInfo> equity = equityOfRow(row);
            const Decimal sharesAdded = m_shares(*shareUnitsAdded);
            const Decimal equivalent = m_primary(*equivalentCashAdded);
            sharesNet = m_shares(*shareUnitsNet);
            costBasePrior = m_primary(*storedCostBasePrior);
            if (type == TransactionType::trade) {
                kind = Kind::Trade{equity, CurrencyAmount{currency, -cash(*cashAdded)}, -equivalent, sharesAdded};
            } else if (type == TransactionType::split) {
                kind = Kind::Split{equity, m_shares(*shareUnitsNet - *shareUnitsAdded), *sharesNet};
            } else if (type == TransactionType::journaledShares) {
                kind = Kind::JournaledShares{equity, sharesAdded,
                                             sharesAdded > Decimal() ? std::optional(equivalent) : std::nullopt};
            } else {
                kind = Kind::Yield{*yieldType(type), equity, *sharesNet, CurrencyAmount{currency, cash(*cashAdded)},
                                   equivalent};
            }
        } else {
            CurrencyAmount amount{currency, cash(*cashAdded)};
            kind = type == TransactionType::transfer ? Kind::transfer(std::move(amount))
                                                     : Kind::cashAdjustment(std::move(amount));
        }

        auto entry = std::make_shared<StoredPortfolioTransaction>(
            BasicTransaction{std::move(*kind), *tradeDate, *settlementDate, std::nullopt}, m_owner, false);
        if (hasCashBalance(type))
            entry->cashNet = cash(*cashNet);
        entry->sharesNet = sharesNet;
        entry->costBasePrior = costBasePrior;
        entry->basic.note = row.textForColumn(QStringLiteral("note"));
        entry->dateSequence = *sequence;
        entry->transactionId = *id;
        return entry;
    }

private:
    // The provider's equity for the row's identifier. Rows of one equity share one equities row, so each
    // identifier is read and resolved once, not once per entry.
    std::shared_ptr<EquityInfo> equityOfRow(const SQLiteResultSet& row)
    {
        const auto equityId = row.int64ForColumn(QStringLiteral("equityid"));
        if (equityId) {
            const auto found = m_equities.find(*equityId);
            if (found != m_equities.end())
                return found->second;
        }
        auto equity = m_quoteProvider.equityInfo(*row.textForColumn(QStringLiteral("equityidentifier")));
        if (equityId)
            m_equities.emplace(*equityId, equity);
        return equity;
    }

    std::weak_ptr<Portfolio> m_owner;
    QuoteProvider& m_quoteProvider;
    Unscaler m_shares;
    Unscaler m_primary;
    std::unordered_map<int64_t, std::shared_ptr<EquityInfo>> m_equities; // by equities row id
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
        const PortfolioSettings settings = PortfolioSettings::decoded(*settingsJson);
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
    TransactionRowReader reader(portfolio, *quoteProvider());
    Portfolio::TransactionList entries;
    SQLiteResultSet rows = m_database.executeQuery(kSelectTransactions, {portfolio.portfolioId});
    while (rows.next())
        entries.push_back(reader.entry(rows));
    return entries;
}

} // namespace quorvel
