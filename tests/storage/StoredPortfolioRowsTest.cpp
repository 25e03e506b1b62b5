#include "StorageTestSupport.h"

#include "PortfolioDidChange.h"
#include "PortfolioManager.h"
#include "PortfolioManagerError.h"
#include "SQLiteError.h"

#include <QFile>

#include <cmath>

using namespace quorvel;
using namespace quorvel::test;

namespace {

struct PortfolioRow {
    QString name;
    double dateCreated = 0;
    int64_t primaryCurrency = 0;
    int64_t sharesFactor = 0;
    std::optional<QByteArray> settings;
};

std::optional<PortfolioRow> portfolioRow(SQLiteDatabase& database, int64_t id)
{
    auto rows = database.executeQuery("SELECT * FROM portfolios WHERE id = ?", {id});
    if (!rows.next())
        return std::nullopt;
    return PortfolioRow{*rows.textForColumn("name"), *rows.doubleForColumn("dateCreated"),
                        *rows.int64ForColumn("primaryCurrency"), *rows.int64ForColumn("sharesFactor"),
                        rows.bytesForColumn("settings")};
}

// Fills every table with rows of a portfolio, for checking that a deletion removes them all.
void addRowsOf(SQLiteDatabase& database, int64_t portfolioId)
{
    const int64_t equityId = insertEquity(database, portfolioId, "AAA");
    database.executeUpdate("INSERT INTO equitiesByYear (portfolioId, year, equityId, shareUnitsHeld, costBase, "
                           "grossCapitalGain) VALUES (?, 2021, ?, 1, 1, 0)",
                           {portfolioId, equityId});
    database.executeUpdate("INSERT INTO cashByYear (portfolioId, year, currency, cashOnHand, netDeposited) "
                           "VALUES (?, 2021, 840, 1, 1)",
                           {portfolioId});
    database.executeUpdate("INSERT INTO transactions (portfolioId, type, tradeDate, settlementDate, currency, "
                           "cashAdded, cashNet) VALUES (?, 1, 1, 1, 840, 1, 1)",
                           {portfolioId});
}

int64_t rowsOf(SQLiteDatabase& database, const QString& table, int64_t portfolioId)
{
    // The table name comes from the test's own fixed list.
    auto rows = database.executeQuery("SELECT count(*) AS n FROM " + table + " WHERE portfolioId = ?", {portfolioId});
    rows.next();
    return *rows.int64ForColumn("n");
}

} // namespace

TEST_F(StoredPortfolioTest, ACreatedPortfolioHasARowAndItsNameOnceUpdated)
{
    auto manager = open();
    int notifications = 0;
    const auto token = PortfolioDidChange::observe(nullptr, [&](const PortfolioDidChange& change) {
        ++notifications;
        EXPECT_EQ(change.manager.get(), static_cast<PortfolioManager*>(manager.get()));
        EXPECT_TRUE(change.portfolio);
        EXPECT_FALSE(change.transactions);
    });

    const double before = Date::now().secondsSince1970;
    const auto portfolio = std::dynamic_pointer_cast<StoredPortfolio>(manager->createPortfolio(currencyCoded("EUR")));
    ASSERT_TRUE(portfolio);
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(manager->portfolios(), StoredPortfolioManager::PortfolioList{portfolio});
    EXPECT_EQ(portfolio->name, "Untitled Portfolio");
    EXPECT_EQ(portfolio->sharesFactor, Decimal(1));
    EXPECT_FALSE(portfolio->allowsNegativeBalances);
    EXPECT_TRUE(portfolio->usesCashAccounts);
    const auto row = portfolioRow(manager->database(), portfolio->portfolioId);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, "");
    EXPECT_EQ(row->primaryCurrency, 978);
    EXPECT_EQ(row->sharesFactor, 1);
    EXPECT_FALSE(row->settings);
    EXPECT_GE(row->dateCreated, before);
    EXPECT_LE(row->dateCreated, Date::now().secondsSince1970);
    EXPECT_EQ(portfolio->dateCreated, Date(row->dateCreated));

    manager->loadPortfolios();
    EXPECT_EQ(manager->portfolios().front()->name, "") << "never updated, the row has no name";

    const auto reloaded = manager->portfolios().front();
    reloaded->name = "Savings";
    reloaded->allowsNegativeBalances = true;
    reloaded->usesCashAccounts = false;
    manager->updatePortfolio(reloaded);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(portfolioRow(manager->database(), portfolio->portfolioId)->settings,
              QByteArray(R"({"allowsNegativeBalances":true,"usesCashAccounts":false})"));

    manager.reset();
    manager = open();
    ASSERT_EQ(manager->portfolios().size(), 1u);
    const auto& again = *manager->portfolios().front();
    EXPECT_EQ(again.name, "Savings");
    EXPECT_TRUE(again.allowsNegativeBalances);
    EXPECT_FALSE(again.usesCashAccounts);
    EXPECT_EQ(again.primaryCurrency, currencyCoded("EUR"));
}

TEST_F(StoredPortfolioTest, TextGoesIntoTheFileAsGivenWithoutChangingAnyStatement)
{
    const QString name = "Robert'); DROP TABLE portfolios; -- \"quoted\" ? ?";
    const QString identifier = "X'; DELETE FROM equities; --";
    int64_t portfolioId = 0;
    {
        auto manager = open();
        const auto portfolio = manager->createPortfolio(currencyCoded("USD"));
        portfolio->name = name;
        manager->updatePortfolio(portfolio);
        portfolioId = std::dynamic_pointer_cast<StoredPortfolio>(portfolio)->portfolioId;
        const int64_t equityId = insertEquity(manager->database(), portfolioId, identifier);
        manager->database().executeUpdate("INSERT INTO transactions (portfolioId, type, tradeDate, settlementDate, "
                                          "currency, cashAdded, cashNet, equityId, shareUnitsAdded, shareUnitsNet, "
                                          "equivalentCashAdded, costBasePrior, note) "
                                          "VALUES (?, 9, 1, 1, 840, 0, 0, ?, 1, 1, 0, 0, ?)",
                                          {portfolioId, equityId, name});
    }
    auto manager = open();
    ASSERT_EQ(manager->portfolios().size(), 1u);
    const auto& portfolio = *manager->portfolios().front();
    EXPECT_EQ(portfolio.name, name);
    ASSERT_EQ(portfolio.transactions().size(), 1u);
    EXPECT_EQ(portfolio.transactions().front()->basic.note, name);
    EXPECT_EQ(portfolio.transactions().front()->basic.kind.journaledShares()->equity->id(), identifier);
    EXPECT_EQ(rowsOf(manager->database(), "equities", portfolioId), 1);
}

TEST_F(StoredPortfolioTest, DeletingAPortfolioRemovesAllItsRows)
{
    auto manager = open();
    const auto doomed = std::dynamic_pointer_cast<StoredPortfolio>(manager->createPortfolio(currencyCoded("USD")));
    const auto kept = std::dynamic_pointer_cast<StoredPortfolio>(manager->createPortfolio(currencyCoded("USD")));
    addRowsOf(manager->database(), doomed->portfolioId);
    addRowsOf(manager->database(), kept->portfolioId);

    manager->deletePortfolio(doomed);
    EXPECT_EQ(manager->portfolios(), StoredPortfolioManager::PortfolioList{kept});
    for (const char* table : {"equities", "equitiesByYear", "cashByYear", "transactions"}) {
        EXPECT_EQ(rowsOf(manager->database(), table, doomed->portfolioId), 0) << table;
        EXPECT_EQ(rowsOf(manager->database(), table, kept->portfolioId), 1) << table;
    }
    EXPECT_FALSE(portfolioRow(manager->database(), doomed->portfolioId));

    // Neither a portfolio already deleted nor one of another manager is known here.
    const auto otherManager = std::make_shared<PortfolioManager>(m_provider);
    for (const auto& stranger :
         {std::shared_ptr<Portfolio>(doomed), otherManager->createPortfolio(currencyCoded("USD"))}) {
        try {
            manager->deletePortfolio(stranger);
            ADD_FAILURE() << "deleted";
        } catch (const PortfolioManagerError& error) {
            EXPECT_EQ(error.errorDescription(), "The portfolio is not known to this portfolio manager.");
        }
    }
    EXPECT_EQ(manager->portfolios().size(), 1u);
}

TEST_F(StoredPortfolioTest, AFailingStatementLeavesThePortfoliosAsTheyWere)
{
    auto manager = open();
    const auto portfolio = manager->createPortfolio(currencyCoded("USD"));
    const int64_t id = std::dynamic_pointer_cast<StoredPortfolio>(portfolio)->portfolioId;
    manager->database().executeStatements(
        "CREATE TRIGGER refuseInsert BEFORE INSERT ON portfolios BEGIN SELECT RAISE(ABORT, 'no insert'); END;"
        "CREATE TRIGGER refuseUpdate BEFORE UPDATE ON portfolios BEGIN SELECT RAISE(ABORT, 'no update'); END;"
        "CREATE TRIGGER refuseDelete BEFORE DELETE ON portfolios BEGIN SELECT RAISE(ABORT, 'no delete'); END;");
    const auto expectRefused = [](const char* message, const std::function<void()>& change) {
        try {
            change();
            ADD_FAILURE() << message << ": accepted";
        } catch (const SQLiteError& error) {
            EXPECT_EQ(error.message(), message);
        }
    };

    expectRefused("no insert", [&] { manager->createPortfolio(currencyCoded("EUR")); });
    EXPECT_EQ(manager->portfolios().size(), 1u);

    int notifications = 0;
    const auto token = PortfolioDidChange::observe(nullptr, [&](const auto&) { ++notifications; });
    portfolio->name = "Renamed";
    expectRefused("no update", [&] { manager->updatePortfolio(portfolio); });
    EXPECT_EQ(notifications, 1) << "the change is announced before it is written";
    EXPECT_EQ(portfolioRow(manager->database(), id)->name, "");

    expectRefused("no delete", [&] { manager->deletePortfolio(portfolio); });
    EXPECT_EQ(manager->portfolios(), StoredPortfolioManager::PortfolioList{portfolio});
    EXPECT_TRUE(portfolioRow(manager->database(), id));
}

TEST_F(StoredPortfolioTest, CompactingLeavesEverythingInTheFileAlone)
{
    auto manager = open();
    for (int i = 0; i < 50; ++i)
        manager->createPortfolio(currencyCoded("USD"));
    const QString log = path() + "-wal";
    ASSERT_GT(QFile(log).size(), 0);
    manager->compact();
    EXPECT_EQ(QFile(log).size(), 0);
    EXPECT_FALSE(manager->database().isInTransaction());

    // The file alone, without its log, holds every portfolio.
    const QString copy = m_directory.filePath("Copy.sqlite3");
    ASSERT_TRUE(QFile::copy(path(), copy));
    EXPECT_EQ(StoredPortfolioManager::open(m_provider, copy)->portfolios().size(), 50u);
}

TEST_F(StoredPortfolioTest, AFailedCloseIsPrintedNotThrown)
{
    auto manager = open();
    manager->createPortfolio(currencyCoded("USD"));
    std::optional<SQLiteResultSet> rows = manager->database().executeQuery("SELECT * FROM portfolios");
    ASSERT_TRUE(rows->next()); // an unfinished statement keeps SQLite from closing
    const std::string printed = printedBy([&] { manager.reset(); });
    EXPECT_EQ(printed.substr(0, printed.find('\n') + 1),
              "Failed to close portfolio database: unable to close due to unfinalized statements or unfinished "
              "backups\n");
    rows.reset();
}
