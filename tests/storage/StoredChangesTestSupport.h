#pragma once

// A stored manager with one USD portfolio for the tests of stored ledger changes, small record builders, and
// images of the database file and of the portfolio in memory to compare before and after a change.

#include "StorageTestSupport.h"

#include "BasicTransaction.h"
#include "CurrencyAmount.h"
#include "PortfolioTransaction.h"
#include "StoredPortfolioTransaction.h"

#include <QDateTime>
#include <QTimeZone>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace quorvel::test {

using Kind = BasicTransaction::Kind;

inline CurrencyAmount usd(std::string_view amount)
{
    return CurrencyAmount{currencyCoded("USD"), dec(amount)};
}

// Noon UTC of the day.
inline Date utcDay(int year, int month, int dayOfMonth)
{
    return Date(QDateTime(QDate(year, month, dayOfMonth), QTime(12, 0), QTimeZone::utc()).toSecsSinceEpoch());
}

inline BasicTransaction recordOn(Kind kind, Date settled)
{
    return BasicTransaction{std::move(kind), settled, settled, std::nullopt};
}

inline Kind depositOf(std::string_view amount)
{
    return Kind::transfer(usd(amount));
}

// A purchase (positive shares, cash paid) or a sale (negative shares, negative cash) settled in USD.
inline Kind tradeOf(const std::shared_ptr<EquityInfo>& equity, std::string_view shares, std::string_view cash)
{
    return Kind::Trade{equity, usd(cash), dec(cash), dec(shares)};
}

// Every row of the portfolio database, as text, table by table.
inline std::map<QString, std::vector<QStringList>> fileImage(SQLiteDatabase& database)
{
    static const std::vector<std::pair<QString, QStringList>> tables = {
        {"portfolios", {"id", "name", "dateCreated", "primaryCurrency", "sharesFactor", "settings"}},
        {"equities", {"id", "portfolioId", "equityIdentifier"}},
        {"equitiesByYear", {"portfolioId", "year", "equityId", "shareUnitsHeld", "costBase", "grossCapitalGain"}},
        {"cashByYear", {"portfolioId", "year", "currency", "cashOnHand", "netDeposited"}},
        {"transactions",
         {"id", "portfolioId", "type", "tradeDate", "settlementDate", "sequence", "currency", "cashAdded", "cashNet",
          "equityId", "shareUnitsAdded", "shareUnitsNet", "equivalentCashAdded", "costBasePrior", "note"}},
    };
    std::map<QString, std::vector<QStringList>> image;
    for (const auto& [table, columns] : tables) {
        // Table and column names come from the fixed list above.
        auto rows = database.executeQuery("SELECT * FROM " + table + " ORDER BY " + columns.join(", "));
        auto& lines = image[table];
        while (rows.next()) {
            QStringList line;
            for (const auto& column : columns)
                line << rows.textForColumn(column).value_or("NULL");
            lines.push_back(line);
        }
    }
    return image;
}

// What a stored portfolio holds in memory, entries compared by identity and by every field.
struct MemoryImage {
    struct Entry {
        const PortfolioTransaction* identity;
        BasicTransaction basic;
        bool isDirty;
        std::optional<Decimal> cashNet, sharesNet, costBasePrior;
        std::optional<int64_t> transactionId;
        int64_t dateSequence;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    Decimal sharesFactor;
    std::map<int64_t, PortfolioSnapshot> snapshotsByYear;
    std::vector<Entry> entries;

    static MemoryImage of(const StoredPortfolio& portfolio)
    {
        MemoryImage image{portfolio.sharesFactor, portfolio.snapshotsByYear, {}};
        for (const auto& entry : portfolio.transactions()) {
            const auto& stored = dynamic_cast<const StoredPortfolioTransaction&>(*entry);
            image.entries.push_back({entry.get(), entry->basic, entry->isDirty, entry->cashNet, entry->sharesNet,
                                     entry->costBasePrior, stored.transactionId, stored.dateSequence});
        }
        return image;
    }
    friend bool operator==(const MemoryImage&, const MemoryImage&) = default;
};

class StoredChangesTest : public StoredPortfolioTest {
protected:
    void SetUp() override
    {
        m_manager = open();
        m_portfolio = std::dynamic_pointer_cast<StoredPortfolio>(m_manager->createPortfolio(currencyCoded("USD")));
        ASSERT_TRUE(m_portfolio);
    }

    SQLiteDatabase& database() { return m_manager->database(); }
    const Portfolio::TransactionList& entries() const { return m_portfolio->transactions(); }
    StoredPortfolioTransaction& storedEntry(std::size_t position) const
    {
        return dynamic_cast<StoredPortfolioTransaction&>(*entries().at(position));
    }

    Portfolio::TransactionList add(std::vector<BasicTransaction> records, UndoManager* undoManager = nullptr)
    {
        return m_manager->addTransactions(std::move(records), m_portfolio, undoManager);
    }

    // The rows of the portfolio's transactions, by row id: the named columns as text.
    std::vector<QStringList> transactionRows(const QStringList& columns)
    {
        // Column names come from the tests' own literals.
        auto rows = database().executeQuery("SELECT * FROM transactions WHERE portfolioId = ? ORDER BY id",
                                            {m_portfolio->portfolioId});
        std::vector<QStringList> result;
        while (rows.next()) {
            QStringList line;
            for (const auto& column : columns)
                line << rows.textForColumn(column).value_or("NULL");
            result.push_back(line);
        }
        return result;
    }

    std::shared_ptr<EquityInfo> equity(const char* identifier) { return m_provider->equityInfo(identifier); }

    std::shared_ptr<StoredPortfolioManager> m_manager;
    std::shared_ptr<StoredPortfolio> m_portfolio;
};

} // namespace quorvel::test
