/*
 * Checks how a stored portfolio manager rebuilds portfolios from an SQLite file whose rows the
 * tests write by hand: prepare fills a fresh file through the insert helpers, open builds a
 * manager over it, and the expectations compare what it holds. Portfolio rows and year tables are
 * read during the open, and an unreadable one makes the open throw; a portfolio's transactions are
 * read only on its first transactions() call. A faulty transaction row empties that ledger, prints
 * and keeps a reason, and from then on every change to that portfolio is refused while other
 * portfolios stay usable. A generated ledger written by LedgerRowWriter must read back whole, and
 * entries made through a batch must outlive the batch.
 */
#include "StorageTestSupport.h"

#include "BasicTransaction.h"
#include "CurrencyAmount.h"
#include "JsonError.h"
#include "LedgerGenerator.h"
#include "LedgerRowWriter.h"
#include "PortfolioDidChange.h"
#include "PortfolioManager.h"
#include "PortfolioManagerError.h"
#include "SQLiteError.h"
#include "StoredPortfolioTransaction.h"
#include "WithoutPowerOverFilePermissions.h"

#include <iterator>
#include <variant>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Kind = BasicTransaction::Kind;
using YieldType = Kind::Yield::YieldType;

// The columns of one transactions row after portfolioId, in table order.
struct Row {
    // Each column is a raw SQLiteValue so a case can store text, a fraction or NULL where the
    // reader expects an integer; the cases use {} for a column left empty.
    SQLiteValue type;
    SQLiteValue tradeDate;
    // Orders entries that share a settlement date; gaps between values are kept as they are.
    SQLiteValue settlementDate;
    SQLiteValue sequence;
    // A numeric currency code; one that is not recognized, such as 7 in the cases, fails the read
    // with unknownCurrency.
    SQLiteValue currency;
    // Cash columns hold whole minor units of the row's currency: 100 in USD reads as 1.00, 1234 in
    // JPY as 1234, -1500 in BHD as -1.5.
    SQLiteValue cashAdded;
    SQLiteValue cashNet;
    SQLiteValue equityId;
    // Share columns hold units scaled by the portfolio's share factor: with a factor of 100, 10050
    // reads as 100.5 shares.
    SQLiteValue shareUnitsAdded;
    SQLiteValue shareUnitsNet;
    // Read back in minor units as the kind's equivalent cash or journaled cost base: the JPY
    // dividend's 1100 becomes 11.
    SQLiteValue equivalentCashAdded;
    // Left NULL on a dividend row, it fails the ledger with "prior cost base is missing".
    SQLiteValue costBasePrior;
    SQLiteValue note;
};

// Returns the new row id so tests can compare it with each entry's transactionId.
int64_t insertTransaction(SQLiteDatabase& database, int64_t portfolioId, const Row& row)
{
    database.executeUpdate("INSERT INTO transactions (portfolioId, type, tradeDate, settlementDate, sequence, "
                           "currency, cashAdded, cashNet, equityId, shareUnitsAdded, shareUnitsNet, "
                           "equivalentCashAdded, costBasePrior, note) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                           {portfolioId, row.type, row.tradeDate, row.settlementDate, row.sequence, row.currency,
                            row.cashAdded, row.cashNet, row.equityId, row.shareUnitsAdded, row.shareUnitsNet,
                            row.equivalentCashAdded, row.costBasePrior, row.note});
    return database.lastInsertRowId();
}

// A deposit of 1.00 USD settled at the instant.
Row depositRow(double settled, int64_t sequence = 0)
{
    // Type 1 reads as a transfer and 100 minor units as 1.00 for both cash added and net; the
    // equity and share columns stay NULL.
    return Row{1, settled, settled, sequence, 840, 100, 100, {}, {}, {}, {}, {}, {}};
}

std::shared_ptr<StoredPortfolio> stored(const std::shared_ptr<Portfolio>& portfolio)
{
    return std::dynamic_pointer_cast<StoredPortfolio>(portfolio);
}

std::vector<int64_t> rowIdsOf(const Portfolio& portfolio)
{
    std::vector<int64_t> ids;
    for (const auto& entry : portfolio.transactions())
        ids.push_back(dynamic_cast<const StoredPortfolioTransaction&>(*entry).transactionId.value_or(-1));
    return ids;
}

// What a stored row turns a record into: journaled shares state their cost base as the file can (arriving
// shares state 0 for none, leaving ones none for 0), and a yield states the shares held.
BasicTransaction asStored(BasicTransaction record, const PortfolioTransaction& entry)
{
    if (auto* journal = record.kind.journaledShares()) {
        // The conversion is the manager's own, so this expectation follows the form the file gives
        // a journaled cost base.
        journal->costBaseAdded = StoredPortfolioManager::journalCostBaseAsStored(*journal);
    } else if (auto* yield = record.kind.yield()) {
        // A yield row's share count comes from shareUnitsNet, so the expectation takes the shares
        // held after the entry rather than what the record stated.
        yield->netShares = entry.sharesNet;
    }
    return record;
}

} // namespace

TEST_F(StoredPortfolioTest, PortfoliosLoadInCreationOrderWithTheirSettings)
{
    prepare([](SQLiteDatabase& database) {
        // Rows go in out of order: Second gets id 1 with creation time 200 and First id 2 with
        // 100.25, so the expected order follows dateCreated, not the row id; rows without
        // settings, or with {} as settings, take the defaults the expectations list.
        insertPortfolio(database, "Second", 200);
        insertPortfolio(database, "First", 100.25, 978, 1,
                        QString(R"({"allowsNegativeBalances":true,"usesCashAccounts":false})"));
        // An empty name is kept as it is, the share factor 100 reads back as 100, and settings
        // given as bytes rather than text are read too.
        insertPortfolio(database, "", 300, 392, 100, QByteArray("{}"));
    });
    auto manager = open();
    const auto& portfolios = manager->portfolios();
    ASSERT_EQ(portfolios.size(), 3u);

    struct Expected {
        QString name;
        int64_t portfolioId;
        double dateCreated;
        const char* currency;
        const char* sharesFactor;
        bool allowsNegativeBalances;
        bool usesCashAccounts;
    };
    const std::vector<Expected> expected = {
        {"First", 2, 100.25, "EUR", "1", true, false},
        {"Second", 1, 200, "USD", "1", false, true},
        {"", 3, 300, "JPY", "100", false, true},
    };
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto portfolio = stored(portfolios[i]);
        ASSERT_TRUE(portfolio) << i;
        const Expected& e = expected[i];
        EXPECT_EQ(portfolio->name, e.name) << i;
        EXPECT_EQ(portfolio->portfolioId, e.portfolioId) << i;
        EXPECT_EQ(portfolio->dateCreated, Date(e.dateCreated)) << i;
        EXPECT_EQ(portfolio->primaryCurrency, currencyCoded(e.currency)) << i;
        EXPECT_EQ(portfolio->sharesFactor, dec(e.sharesFactor)) << i;
        EXPECT_EQ(portfolio->allowsNegativeBalances, e.allowsNegativeBalances) << i;
        EXPECT_EQ(portfolio->usesCashAccounts, e.usesCashAccounts) << i;
        EXPECT_EQ(portfolio->manager.lock(), manager) << i;
        EXPECT_TRUE(portfolio->snapshotsByYear.empty()) << i;
        EXPECT_FALSE(portfolio->isLedgerLoaded()) << i << ": ledgers load on first use";
    }
}

TEST_F(StoredPortfolioTest, UnreadableStoredDataFailsTheOpen)
{
    // Each case spoils one value read during the open, so the open itself must throw; an empty
    // message marks the cases expected to end in a JsonError.
    struct Case {
        const char* name;
        std::function<void(SQLiteDatabase&)> fill;
        QString message; // empty: a JSON decoding error
    };
    // Builds a fill with one year-end holding whose cost base is the given text.
    const auto withEquityYear = [](const char* costBase) {
        return [costBase](SQLiteDatabase& database) {
            const int64_t id = insertPortfolio(database, "P", 1);
            database.executeUpdate("INSERT INTO equitiesByYear (portfolioId, year, equityId, shareUnitsHeld, costBase, "
                                   "grossCapitalGain) VALUES (?, 2021, ?, 1, ?, 0)",
                                   {id, insertEquity(database, id, "AAA"), costBase});
        };
    };
    const std::vector<Case> cases = {
        {"unknown primary currency", [](SQLiteDatabase& db) { insertPortfolio(db, "P", 1, 7); },
         "Currency number \"7\" is not recognized."},
        {"NULL name", [](SQLiteDatabase& db) { insertPortfolio(db, SQLiteValue(), 1); },
         "The portfolio database “" + path() + "” holds a portfolio (row 1 of portfolios) whose name is missing."},
        {"text share factor",
         [](SQLiteDatabase& db) {
             insertPortfolio(db, "P", 1);
             // The share factor is overwritten with text after the row is inserted.
             db.executeUpdate("UPDATE portfolios SET sharesFactor = 'ten'");
         },
         "The portfolio database “" + path() +
             "” holds the portfolio “P” (row 1 of portfolios) whose share factor “ten” is not 1 or a larger power of "
             "ten up to 10^18."},
        {"settings member of the wrong type",
         [](SQLiteDatabase& db) { insertPortfolio(db, "P", 1, 840, 1, QString(R"({"usesCashAccounts":"no"})")); }, ""},
        {"settings that are not JSON", [](SQLiteDatabase& db) { insertPortfolio(db, "P", 1, 840, 1, QString("-")); },
         ""},
        {"non-numeric year cost base", withEquityYear("a lot"),
         "The portfolio database “" + path() +
             "” holds a year-end holding (row 1 of equitiesByYear) of the portfolio “P” whose cost base “a lot” is not "
             "a whole number that fits in 64 bits."},
        {"unknown cash year currency",
         [](SQLiteDatabase& db) {
             const int64_t id = insertPortfolio(db, "P", 1);
             db.executeUpdate("INSERT INTO cashByYear (portfolioId, year, currency, cashOnHand, netDeposited) "
                              "VALUES (?, 2021, 7, 1, 1)",
                              {id});
         },
         "Currency number \"7\" is not recognized."},
    };
    // File and write-ahead log are removed so prepare starts each case from an empty database.
    for (const auto& c : cases) {
        QFile::remove(path());
        QFile::remove(path() + "-wal");
        prepare(c.fill);
        // An exception of any other type leaves the test body and fails it.
        try {
            open();
            ADD_FAILURE() << c.name << ": opened";
        } catch (const PortfolioManagerError& error) {
            EXPECT_EQ(error.errorDescription(), c.message) << c.name;
        } catch (const JsonError& error) {
            // Settings that are not JSON, or that hold a member of the wrong type, surface as a
            // JsonError whose message names the portfolio.
            EXPECT_TRUE(c.message.isEmpty()) << c.name;
            EXPECT_TRUE(error.message().startsWith("The settings of the portfolio “P” cannot be read: "))
                << error.message().toStdString();
        }
    }
}

TEST_F(StoredPortfolioTest, AFileThatMayNotBeWrittenIsCalledReadOnlyInEitherJournalMode)
{
    struct Case {
        const char* journalMode;
        const char* sqlite; // SQLite's own words
    };
    // The same read-only file must give one message in both journal modes, with only SQLite's own
    // text in parentheses differing.
    for (const Case& c :
         {Case{"WAL", "disk I/O error: Bad file descriptor"}, Case{"DELETE", "attempt to write a readonly database"}}) {
        QFile::remove(path());
        prepare([](SQLiteDatabase& database) { insertPortfolio(database, "P", 1); });
        {
            SQLiteDatabase database(path());
            database.open();
            // The mode is set through a separate connection before the file loses its write
            // permission.
            database.executeStatements(QStringLiteral("PRAGMA journal_mode = %1;").arg(c.journalMode));
            ASSERT_TRUE(database.close());
        }
        ASSERT_TRUE(QFile::setPermissions(path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        try {
            const WithoutPowerOverFilePermissions asAnyUser;
            open();
            ADD_FAILURE() << c.journalMode << ": opened";
        } catch (const SQLiteError& error) {
            EXPECT_EQ(error.what(), "The database “" + path().toStdString() +
                                        "” cannot be changed because it is "
                                        "read-only (" +
                                        c.sqlite +
                                        "). Make the file, and the folder it is in, writable, then try again.")
                << c.journalMode;
        }
        // Gives write permission back before the next case replaces the file.
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    }
}

TEST_F(StoredPortfolioTest, YearTablesRebuildTheYearEndSnapshots)
{
    prepare([](SQLiteDatabase& database) {
        // Share factor 10: shareUnitsHeld 1005 reads as 100.5 shares, and the USD cost base 123456
        // and gain -500 as 1234.56 and -5.
        const int64_t id = insertPortfolio(database, "P", 1, 840, 10);
        const int64_t aaa = insertEquity(database, id, "AAA");
        const int64_t bbb = insertEquity(database, id, "BBB");
        const QString equityYear = "INSERT INTO equitiesByYear (portfolioId, year, equityId, shareUnitsHeld, "
                                   "costBase, grossCapitalGain) VALUES (?, ?, ?, ?, ?, ?)";
        database.executeUpdate(equityYear, {id, 2021, aaa, 1005, 123456, -500});
        database.executeUpdate(equityYear, {id, 2021, bbb, 0, 0, 0}); // all zero: no entry
        // Negative holdings are kept: -50 units read as -5 shares.
        database.executeUpdate(equityYear, {id, 2022, aaa, -50, 0, 0});
        database.executeUpdate(equityYear, {id, 2022, bbb, 0, 0, 2.0}); // an integral REAL reads the same
        const QString cashYear =
            "INSERT INTO cashByYear (portfolioId, year, currency, cashOnHand, netDeposited) VALUES (?, ?, ?, ?, ?)";
        // USD 10000 and 15000 read as 100 and 150; JPY 1234 stays 1234 and BHD -1500 becomes -1.5.
        database.executeUpdate(cashYear, {id, 2021, 840, 10000, 15000});
        database.executeUpdate(cashYear, {id, 2022, 392, 1234, 1234});
        database.executeUpdate(cashYear, {id, 2022, 48, -1500, 0});
        // An all-zero cash row also leaves no currency snapshot, as the expectations below show.
        database.executeUpdate(cashYear, {id, 2022, 978, 0, 0});
        insertPortfolio(database, "Other", 2); // has no year rows
    });
    auto manager = open();
    const auto aaa = m_provider->equityInfo("AAA");
    const auto bbb = m_provider->equityInfo("BBB");
    using EquitySnapshot = PortfolioSnapshot::EquitySnapshot;
    using CurrencySnapshot = PortfolioSnapshot::CurrencySnapshot;

    std::map<int64_t, PortfolioSnapshot> expected;
    expected[2021].setEquitySnapshot(aaa, EquitySnapshot{dec("100.5"), std::nullopt, dec("1234.56"), dec("-5")});
    expected[2021].setCurrencySnapshot(currencyCoded("USD"), CurrencySnapshot{dec("100"), dec("150"), std::nullopt});
    expected[2022].setEquitySnapshot(aaa, EquitySnapshot{dec("-5"), std::nullopt, dec("0"), dec("0")});
    expected[2022].setEquitySnapshot(bbb, EquitySnapshot{dec("0"), std::nullopt, dec("0"), dec("0.02")});
    expected[2022].setCurrencySnapshot(currencyCoded("JPY"), CurrencySnapshot{dec("1234"), dec("1234"), std::nullopt});
    expected[2022].setCurrencySnapshot(currencyCoded("BHD"), CurrencySnapshot{dec("-1.5"), dec("0"), std::nullopt});

    const auto& portfolio = *manager->portfolios().front();
    EXPECT_EQ(portfolio.snapshotsByYear, expected);
    EXPECT_EQ(portfolio.snapshotsByYear.at(2021).equitySnapshots().size(), 1u) << "the all-zero row left an entry";
    EXPECT_EQ(portfolio.snapshotsByYear.at(2021).equitySnapshots().begin()->first, aaa)
        << "equities are the provider's objects";
    // A portfolio without year rows gets an empty map.
    EXPECT_TRUE(manager->portfolios().back()->snapshotsByYear.empty());
}

TEST_F(StoredPortfolioTest, EveryKindOfRowRebuildsItsEntry)
{
    const auto xyz = m_provider->equityInfo("XYZ");
    const auto usd = [](const char* amount) { return CurrencyAmount{currencyCoded("USD"), dec(amount)}; };
    // Rows go into a portfolio with share factor 100; each case pairs a row with the kind, net
    // cash, net shares and prior cost base its entry must carry.
    struct Case {
        Row row;
        Kind kind;
        std::optional<Decimal> cashNet, sharesNet, costBasePrior;
    };
    // In a trade row cash leaves as negative cashAdded, so a purchase with -125050 reads as a
    // Trade paying 1250.5 for 100.5 shares, and a sale's 100000 as -1000 for -10 shares. A split
    // row reads as shares held before and after, 90.5 and 181, from 9050 added to 18100 net.
    // Journal rows read equivalentCashAdded as the cost base: 700 gives 7 on leaving shares, 0
    // gives none on leaving ones and 0 on arriving ones.
    const auto none = std::optional<Decimal>();
    // Share units are hundredths of a share; USD has 2 minor units, JPY none, BHD 3.
    const std::vector<Case> cases = {
        {{1, {}, {}, 0, 124, 10000, 10000, {}, {}, {}, {}, {}, {}},
         Kind::transfer({currencyCoded("CAD"), dec("100")}),
         dec("100"),
         none,
         none},
        {{2, {}, {}, 0, 840, -125050, 500000, "e", 10050, 10050, -125050, 0, QString("")},
         Kind::Trade{xyz, usd("1250.5"), dec("1250.5"), dec("100.5")},
         dec("5000"),
         dec("100.5"),
         dec("0")},
        {{2, {}, {}, 0, 840, 100000, 600000, "e", -1000, 9050, 100000, 125050, {}},
         Kind::Trade{xyz, usd("-1000"), dec("-1000"), dec("-10")},
         dec("6000"),
         dec("90.5"),
         dec("1250.5")},
        {{3, {}, {}, 0, 840, 0, 0, "e", 9050, 18100, 0, 113000, {}},
         Kind::Split{xyz, dec("90.5"), dec("181")},
         none,
         dec("181"),
         dec("1130")},
        {{4, {}, {}, 0, 392, 1234, 1234, "e", 0, 18100, 1100, 113000, {}},
         Kind::Yield{YieldType::dividend, xyz, dec("181"), {currencyCoded("JPY"), dec("1234")}, dec("11")},
         dec("1234"),
         dec("181"),
         dec("1130")},
        {{5, {}, {}, 0, 840, 250, 600250, "e", 0, 18100, 250, 113000, {}},
         Kind::Yield{YieldType::capitalGainsDividend, xyz, dec("181"), usd("2.5"), dec("2.5")},
         dec("6002.5"),
         dec("181"),
         dec("1130")},
        {{6, {}, {}, 0, 840, 300, 600550, "e", 0, 18100, 300, 113000, {}},
         Kind::Yield{YieldType::reinvestedDistribution, xyz, dec("181"), usd("3"), dec("3")},
         dec("6005.5"),
         dec("181"),
         dec("1130")},
        {{7, {}, {}, 0, 840, 400, 600950, "e", 0, 18100, 400, 113300, {}},
         Kind::Yield{YieldType::returnOfCapital, xyz, dec("181"), usd("4"), dec("4")},
         dec("6009.5"),
         dec("181"),
         dec("1133")},
        {{8, {}, {}, 0, 48, -1500, -1500, {}, {}, {}, {}, {}, QString("fee")},
         Kind::cashAdjustment({currencyCoded("BHD"), dec("-1.5")}),
         dec("-1.5"),
         none,
         none},
        {{9, {}, {}, 0, 840, 0, 0, "e", 500, 18600, 0, 112900, {}},
         Kind::JournaledShares{xyz, dec("5"), dec("0")},
         none,
         dec("186"),
         dec("1129")},
        {{9, {}, {}, 0, 840, 0, 0, "e", -600, 18000, 700, 112900, {}},
         Kind::JournaledShares{xyz, dec("-6"), dec("7")},
         none,
         dec("180"),
         dec("1129")},
        {{9, {}, {}, 0, 840, 0, 0, "e", -100, 17900, 0, 108760, {}},
         Kind::JournaledShares{xyz, dec("-1"), std::nullopt},
         none,
         dec("179"),
         dec("1087.6")},
    };
    std::vector<int64_t> rowIds;
    prepare([&](SQLiteDatabase& database) {
        const int64_t id = insertPortfolio(database, "P", 1, 840, 100);
        const int64_t equityId = insertEquity(database, id, "XYZ");
        for (size_t i = 0; i < cases.size(); ++i) {
            Row row = cases[i].row;
            // Trade dates are fractional REAL seconds and settlement dates whole integers, and
            // both must read as the same Date; settlement rises with i, so the load order is the
            // case order.
            row.tradeDate = 1000.0 * double(i) + 0.5;     // REAL
            row.settlementDate = int64_t(1000 * (i + 1)); // whole seconds may be stored as integers
            // The "e" placeholder in the cases becomes the real equity row id.
            if (!row.equityId.isNull())
                row.equityId = equityId;
            rowIds.push_back(insertTransaction(database, id, row));
        }
    });
    auto manager = open();
    const auto portfolio = manager->portfolios().front();
    const auto& entries = portfolio->transactions();
    ASSERT_EQ(entries.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto* entry = dynamic_cast<const StoredPortfolioTransaction*>(entries[i].get());
        ASSERT_TRUE(entry) << i;
        const Case& c = cases[i];
        // A NULL note reads as none and the first trade's empty text as an empty note, so the two
        // stay apart.
        const auto* note = std::get_if<QString>(&c.row.note.storage());
        const BasicTransaction expected{c.kind, Date(1000.0 * double(i) + 0.5), Date(1000.0 * double(i + 1)),
                                        note ? std::optional(*note) : std::nullopt};
        EXPECT_EQ(entry->basic, expected) << i << ": " << entry->basic.description().toStdString();
        EXPECT_EQ(entry->cashNet, c.cashNet) << i;
        EXPECT_EQ(entry->sharesNet, c.sharesNet) << i;
        EXPECT_EQ(entry->costBasePrior, c.costBasePrior) << i;
        EXPECT_EQ(entry->transactionId, rowIds[i]) << i;
        // Every row was stored with sequence 0 and no two share a settlement date.
        EXPECT_EQ(entry->dateSequence, 0) << i;
        EXPECT_FALSE(entry->isDirty) << i;
        EXPECT_EQ(entry->portfolio.lock(), portfolio) << i;
    }
}

TEST_F(StoredPortfolioTest, EntriesLoadBySettlementDateThenSequenceThenRowId)
{
    std::vector<int64_t> ids;
    prepare([&](SQLiteDatabase& database) {
        const int64_t id = insertPortfolio(database, "P", 1);
        ids.push_back(insertTransaction(database, id, depositRow(200, 0)));
        ids.push_back(insertTransaction(database, id, depositRow(100, 2))); // a gap left by a deletion
        ids.push_back(insertTransaction(database, id, depositRow(100, 0)));
        ids.push_back(insertTransaction(database, id, depositRow(100, 2)));
        // A row of another portfolio, settled earlier, must not appear.
        insertTransaction(database, insertPortfolio(database, "Other", 2), depositRow(50));
    });
    auto manager = open();
    // Settlement 100 comes before 200; among the three at 100, sequence 0 (ids[2]) precedes the
    // two with sequence 2, which fall back to row id: ids[1], then ids[3].
    EXPECT_EQ(rowIdsOf(*manager->portfolios().front()), (std::vector<int64_t>{ids[2], ids[1], ids[3], ids[0]}));
    const auto& entry = dynamic_cast<const StoredPortfolioTransaction&>(*manager->portfolios()[0]->transactions()[1]);
    // The gap is not closed up: the entry keeps sequence 2 although no sequence 1 exists.
    EXPECT_EQ(entry.dateSequence, 2);
}

// Rows are read in any order and put in ledger order afterwards; a faulty row must still be found as the
// ledger order meets it, not as the table holds it.
TEST_F(StoredPortfolioTest, TheFirstFaultyRowInLedgerOrderIsTheOneReported)
{
    // By row id the unknown type comes first, but by settlement date the deposit at 100 loads,
    // then the row with currency 7 at 200 fails before the type-12 row at 300 is reached.
    prepare([](SQLiteDatabase& database) {
        const int64_t id = insertPortfolio(database, "Broken", 1);
        insertTransaction(database, id, {12, 300, 300, 0, 840, 0, 0, {}, {}, {}, {}, {}, {}});
        insertTransaction(database, id, {1, 200, 200, 0, 7, 100, 100, {}, {}, {}, {}, {}, {}});
        insertTransaction(database, id, depositRow(100));
    });
    auto manager = open();
    EXPECT_EQ(printedBy([&] { manager->portfolios().front()->transactions(); }),
              "Stored portfolio failed to load transactions: unknownCurrency(7)\n");
}

TEST_F(StoredPortfolioTest, TheLedgerIsReadOnceOnFirstUse)
{
    int64_t portfolioId = 0;
    prepare([&](SQLiteDatabase& database) { portfolioId = insertPortfolio(database, "P", 1); });
    auto manager = open();
    const auto portfolio = stored(manager->portfolios().front());
    // Rows added after opening are there on the first read, because that is when the ledger is read.
    const int64_t first = insertTransaction(manager->database(), portfolioId, depositRow(100));
    EXPECT_EQ(rowIdsOf(*portfolio), std::vector<int64_t>{first});
    EXPECT_TRUE(portfolio->isLedgerLoaded());
    insertTransaction(manager->database(), portfolioId, depositRow(200));
    EXPECT_EQ(rowIdsOf(*portfolio), std::vector<int64_t>{first}) << "read again";

    // Written before any read, the ledger is replaced without being read.
    manager->loadPortfolios();
    const auto reloaded = stored(manager->portfolios().front());
    // Setting the ledger of an unread portfolio succeeds and leaves it empty without reading the
    // row on file.
    reloaded->setTransactions({});
    EXPECT_TRUE(reloaded->transactions().empty());

    // Without its manager a portfolio has no ledger to read.
    manager->loadPortfolios();
    const auto orphan = stored(manager->portfolios().front());
    // Drops the test's manager; the orphan's read then neither prints nor records a failure.
    manager.reset();
    EXPECT_EQ(printedBy([&] { EXPECT_TRUE(orphan->transactions().empty()); }), "");
    EXPECT_FALSE(orphan->ledgerLoadFailure());
}

TEST_F(StoredPortfolioTest, ABrokenRowEmptiesTheLedgerAndSaysWhy)
{
    // What a refusal of row 2 says before what is wrong.
    const auto refusalPrefix = [this](const char* kind) {
        // Every faulty row is row 2, after a valid deposit in row 1; the row is called a
        // transaction when its type cannot be read, otherwise by the kind its type gives.
        return "The portfolio database “" + path() + "” holds " + kind +
               " (row 2 of transactions) of the portfolio “Broken” whose ";
    };
    const QString textDateReason =
        refusalPrefix("a transfer") + "trade date “soon” is not within the years 1000 to 9999.";
    struct Case {
        const char* name;
        Row row;
        std::string printed;
        QString reason;
    };
    // A fractional type is refused rather than rounded, and an unknown currency gives a short
    // message naming neither file nor row.
    const std::vector<Case> cases = {
        {"unknown type",
         {12, 1, 1, 0, 840, 0, 0, {}, {}, {}, {}, {}, {}},
         "ledgerInconsistency(\"" +
             (refusalPrefix("a transaction") + "type 12 is not one of the types 1 to 9.").toStdString() + "\")",
         refusalPrefix("a transaction") + "type 12 is not one of the types 1 to 9."},
        {"fractional type",
         {2.5, 1, 1, 0, 840, 0, 0, {}, {}, {}, {}, {}, {}},
         "ledgerInconsistency(\"" +
             (refusalPrefix("a transaction") + "type 2.5 is not one of the types 1 to 9.").toStdString() + "\")",
         refusalPrefix("a transaction") + "type 2.5 is not one of the types 1 to 9."},
        {"text trade date",
         {1, "soon", 1, 0, 840, 0, 0, {}, {}, {}, {}, {}, {}},
         "ledgerInconsistency(\"" + textDateReason.toStdString() + "\")",
         textDateReason},
        {"dividend without a prior cost base",
         {4, 1, 1, 0, 840, 100, 100, "e", 0, 10, 100, {}, {}},
         "ledgerInconsistency(\"" + (refusalPrefix("a dividend") + "prior cost base is missing.").toStdString() + "\")",
         refusalPrefix("a dividend") + "prior cost base is missing."},
        {"unknown currency",
         {1, 1, 1, 0, 7, 100, 100, {}, {}, {}, {}, {}, {}},
         "unknownCurrency(7)",
         "Currency number \"7\" is not recognized."},
    };
    for (const auto& c : cases) {
        QFile::remove(path());
        QFile::remove(path() + "-wal");
        prepare([&](SQLiteDatabase& database) {
            const int64_t id = insertPortfolio(database, "Broken", 1);
            Row row = c.row;
            if (!row.equityId.isNull())
                row.equityId = insertEquity(database, id, "XYZ");
            // The deposit settled at 0 precedes the faulty row settled at 1 in ledger order.
            insertTransaction(database, id, depositRow(0));
            insertTransaction(database, id, row);
            // A second portfolio with a sound ledger, which must still load next to the broken
            // one.
            insertTransaction(database, insertPortfolio(database, "Fine", 2), depositRow(0));
        });
        auto manager = open();
        const auto broken = stored(manager->portfolios()[0]);
        EXPECT_EQ(printedBy([&] { EXPECT_TRUE(broken->transactions().empty()) << c.name; }),
                  "Stored portfolio failed to load transactions: " + c.printed + "\n")
            << c.name;
        // The failure is kept: a second read neither retries nor prints.
        EXPECT_EQ(printedBy([&] { broken->transactions(); }), "") << c.name << ": loaded again";
        EXPECT_EQ(broken->ledgerLoadFailure(), c.reason) << c.name;
        EXPECT_EQ(manager->portfolios()[1]->transactions().size(), 1u) << c.name;
    }
}

TEST_F(StoredPortfolioTest, APortfolioWhoseLedgerFailedToLoadRefusesChanges)
{
    prepare([](SQLiteDatabase& database) {
        const int64_t id = insertPortfolio(database, "Broken", 1);
        insertTransaction(database, id, depositRow(0));
        // Type 12 makes the ledger fail; the cashByYear row gives the portfolio one year-end
        // snapshot, which must stay put.
        insertTransaction(database, id, Row{12, 1, 1, 0, 840, 0, 0, {}, {}, {}, {}, {}, {}});
        database.executeUpdate("INSERT INTO cashByYear (portfolioId, year, currency, cashOnHand, netDeposited) "
                               "VALUES (?, 1969, 840, 100, 100)",
                               {id});
        insertPortfolio(database, "Fine", 2);
    });
    auto manager = open();
    const auto portfolio = stored(manager->portfolios().front());
    // The first read fails here; printedBy takes in the printed refusal.
    printedBy([&] { portfolio->transactions(); });
    ASSERT_TRUE(portfolio->ledgerLoadFailure());
    const auto yearEnds = portfolio->snapshotsByYear;
    ASSERT_EQ(yearEnds.size(), 1u);

    int notifications = 0;
    // Counts change notifications; none may arrive from the refused changes.
    const auto token = PortfolioDidChange::observe(nullptr, [&](const auto&) { ++notifications; });
    const QString refusal = "The stored transactions of this portfolio could not be loaded, so it cannot be changed: "
                            "The portfolio database “" +
                            path() +
                            "” holds a transaction (row 2 of transactions) of the portfolio “Broken” whose type 12 is "
                            "not one of the types 1 to 9.";
    const BasicTransaction deposit{Kind::transfer({currencyCoded("USD"), dec("1")}), Date(5), Date(5), std::nullopt};
    // An entry built outside the ledger, so revise, delete, insert and move have something to
    // name; the refusal must come before any complaint about it.
    const auto entry = StoredPortfolioTransaction::make(deposit, portfolio, true);
    // Every way of changing the portfolio, including adding nothing, setting or modifying the
    // ledger directly, recalculating and renaming, must throw the same LedgerInconsistency.
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"add", [&] { manager->addTransactions({deposit}, portfolio, nullptr); }},
        {"add nothing", [&] { manager->addTransactions({}, portfolio, nullptr); }},
        {"revise", [&] { manager->reviseTransactions({entry}, {deposit}, std::nullopt, portfolio, nullptr); }},
        {"delete", [&] { manager->deleteTransactions({entry}, portfolio, nullptr); }},
        {"insert", [&] { manager->insertTransactions({entry}, {nullptr}, portfolio, nullptr); }},
        {"move", [&] { manager->moveTransactions({entry}, {nullptr}, portfolio, nullptr); }},
        {"set the ledger", [&] { portfolio->setTransactions({}); }},
        {"modify the ledger", [&] { portfolio->modifyTransactions([](auto& entries) { entries.clear(); }); }},
        {"recalculate", [&] { manager->recalculateTransactions(0, portfolio); }},
        {"update",
         [&] {
             portfolio->name = "Renamed";
             manager->updatePortfolio(portfolio);
         }},
    };
    for (const auto& [name, change] : changes) {
        try {
            change();
            ADD_FAILURE() << name << ": accepted";
        } catch (const PortfolioManagerError& error) {
            ASSERT_TRUE(error.as<PortfolioManagerError::LedgerInconsistency>()) << name;
            EXPECT_EQ(error.errorDescription(), refusal) << name;
        }
    }
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(portfolio->transactions().empty());
    EXPECT_EQ(portfolio->snapshotsByYear, yearEnds);
    // Both stored rows, the year row and the portfolio row remain in the file.
    EXPECT_EQ(integer(manager->database(), "SELECT count(*) AS value FROM transactions"), 2);
    EXPECT_EQ(integer(manager->database(), "SELECT count(*) AS value FROM cashByYear"), 1);
    EXPECT_EQ(integer(manager->database(), "SELECT count(*) AS value FROM portfolios WHERE name = 'Broken'"), 1);

    // A portfolio whose ledger loaded takes changes, and the user can still remove the broken one.
    const auto fine = manager->portfolios().back();
    const auto added = manager->addTransactions({deposit}, fine, nullptr);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(std::dynamic_pointer_cast<StoredPortfolioTransaction>(added.front()));
    EXPECT_EQ(fine->transactions(), added);
    // Deleting the broken portfolio is still allowed, leaving only the fine one.
    manager->deletePortfolio(portfolio);
    EXPECT_EQ(manager->portfolios(), StoredPortfolioManager::PortfolioList{fine});
}

TEST_F(StoredPortfolioTest, AGeneratedLedgerReadsBackAsItWasWritten)
{
    for (const bool usesCashAccounts : {true, false}) {
        QFile::remove(path());
        QFile::remove(path() + "-wal");
        // Two generated ledgers of 600 entries over 12 equities and 8 years, one with cash
        // accounts and one without, each from its own seed.
        LedgerGenerator::Options options;
        options.seed = usesCashAccounts ? 7 : 8;
        options.transactionCount = 600;
        options.equityCount = 12;
        options.firstYear = 2010;
        options.years = 8;
        options.usesCashAccounts = usesCashAccounts;
        const auto ledger = LedgerGenerator(m_provider).generate(options);
        const auto memoryManager = std::make_shared<PortfolioManager>(m_provider);
        const auto original = LedgerGenerator::makePortfolio(*memoryManager, ledger);
        original->name = "Generated";
        // LedgerRowWriter fills the file with the rows of the in-memory portfolio.
        prepare([&](SQLiteDatabase& database) { LedgerRowWriter(database).write(*original, Date(1)); });

        auto manager = open();
        const auto& portfolio = dynamic_cast<const StoredPortfolio&>(*manager->portfolios().front());
        EXPECT_EQ(portfolio.usesCashAccounts, usesCashAccounts);
        // The file's share factor is whatever the writer chose for this ledger.
        EXPECT_EQ(portfolio.sharesFactor, LedgerRowWriter::sharesFactor(*original));
        const auto& expected = original->transactions();
        const auto& entries = portfolio.transactions();
        ASSERT_EQ(entries.size(), expected.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            // Records are compared after asStored, since journal cost bases and yield share counts
            // come back in the form the file holds.
            EXPECT_EQ(entries[i]->basic, asStored(expected[i]->basic, *expected[i]))
                << i << ": " << entries[i]->basic.description().toStdString() << " vs "
                << expected[i]->basic.description().toStdString();
            EXPECT_EQ(entries[i]->cashNet, expected[i]->cashNet) << i;
            EXPECT_EQ(entries[i]->sharesNet, expected[i]->sharesNet) << i;
            EXPECT_EQ(entries[i]->costBasePrior, expected[i]->costBasePrior) << i;
        }
        // Every year from the first to the last, a year without entries repeating the one before.
        const auto& yearEnds = original->snapshotsByYear;
        ASSERT_FALSE(yearEnds.empty());
        EXPECT_EQ(portfolio.snapshotsByYear.size(), size_t(yearEnds.rbegin()->first - yearEnds.begin()->first + 1));
        // upper_bound then prev finds the latest original year not after this one: with originals
        // for 2011 and 2013, the loaded 2012 must equal 2011.
        for (const auto& [year, snapshot] : portfolio.snapshotsByYear)
            EXPECT_EQ(snapshot, std::prev(yearEnds.upper_bound(year))->second) << year;
    }
}

// Entries made together share blocks of memory: each must stay whole for as long as anyone holds it, whether
// the batch, the ledger or the other entries are gone, and more entries than expected must fit.
TEST(StoredPortfolioTransactionBatch, EntriesLiveAsLongAsTheyAreHeld)
{
    const Currency usd = *Currency::byCode("USD");
    std::vector<std::shared_ptr<StoredPortfolioTransaction>> kept;
    {
        // Sized for 10,000 entries while 12,000 are made, so the batch must hold more than it was
        // sized for.
        StoredPortfolioTransaction::Batch batch(10'000);
        std::vector<std::shared_ptr<StoredPortfolioTransaction>> all;
        for (int i = 0; i < 12'000; ++i) {
            auto entry =
                batch.make(BasicTransaction{Kind::transfer({usd, Decimal(i)}), Date(i), Date(i), QString::number(i)},
                           {}, i % 2 == 0);
            // The index serves as the row id so the check below can rebuild each expected record.
            entry->transactionId = i;
            all.push_back(std::move(entry));
        }
        // Keeps every 997th entry, 13 in all from 0 to 11964; the batch and all other entries are
        // destroyed at the end of the block.
        for (int i = 0; i < 12'000; i += 997)
            kept.push_back(all[static_cast<std::size_t>(i)]);
    }
    for (const auto& entry : kept) {
        const int64_t i = *entry->transactionId;
        EXPECT_EQ(entry->basic, (BasicTransaction{Kind::transfer({usd, Decimal(i)}), Date(static_cast<double>(i)),
                                                  Date(static_cast<double>(i)), QString::number(i)}));
        // Even indices were made dirty, odd ones clean.
        EXPECT_EQ(entry->isDirty, i % 2 == 0);
    }
}
