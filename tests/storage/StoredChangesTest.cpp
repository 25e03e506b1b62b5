// The stored ledger changes: same-date numbering, deletion of rows, undo, and all-or-nothing behaviour in the
// file and in memory when a statement or the commit fails.

#include "StoredChangesTestSupport.h"

#include "PortfolioDidChange.h"
#include "PortfolioManagerError.h"
#include "SQLiteError.h"
#include "UndoManager.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

std::vector<int64_t> sequences(const Portfolio& portfolio)
{
    std::vector<int64_t> numbers;
    for (const auto& entry : portfolio.transactions())
        numbers.push_back(dynamic_cast<const StoredPortfolioTransaction&>(*entry).dateSequence);
    return numbers;
}

// Row ids and stored sequence numbers in ledger order (settlement date, sequence, row id).
std::vector<int64_t> storedSequences(SQLiteDatabase& database)
{
    auto rows = database.executeQuery("SELECT sequence FROM transactions ORDER BY settlementDate, sequence, id");
    std::vector<int64_t> numbers;
    while (rows.next())
        numbers.push_back(*rows.int64ForColumn("sequence"));
    return numbers;
}

// Counts the notifications the manager posts, with their changes.
struct Announcements {
    explicit Announcements(const StoredPortfolioManager& manager)
        : token(PortfolioDidChange::observe(
              static_cast<const PortfolioManager*>(&manager),
              [this](const PortfolioDidChange& change) { changes.push_back(change.transactions); }))
    {
    }
    std::vector<std::optional<PortfolioManager::TransactionChanges>> changes;
    NotificationCenter::ObserverToken token;
};

} // namespace

TEST_F(StoredChangesTest, SameDatedEntriesAreNumberedFromTheEarliestTouchedDate)
{
    const Date d1 = utcDay(2021, 3, 1);
    const Date d2 = utcDay(2021, 3, 2);
    add({recordOn(depositOf("1"), d1), recordOn(depositOf("2"), d1), recordOn(depositOf("3"), d1)});
    ASSERT_EQ(sequences(*m_portfolio), (std::vector<int64_t>{0, 1, 2}));

    // A fourth entry of the date is inserted with its number, and written once.
    std::vector<QString> statements;
    m_manager->setStatementInterceptor([&](const QString& sql) { statements.push_back(sql.section('\n', 0, 0)); });
    add({recordOn(depositOf("4"), d1)});
    EXPECT_EQ(statements, (std::vector<QString>{"INSERT INTO transactions", "DELETE FROM equitiesByYear",
                                                "DELETE FROM cashByYear", "INSERT INTO cashByYear"}));
    m_manager->setStatementInterceptor(nullptr);
    EXPECT_EQ(sequences(*m_portfolio), (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(storedSequences(database()), (std::vector<int64_t>{0, 1, 2, 3}));

    // Moving the last entry of the date to the front renumbers all four.
    const auto last = entries()[3];
    m_manager->moveTransactions({last}, {entries()[0]}, m_portfolio, nullptr);
    EXPECT_EQ(entries()[0], last);
    EXPECT_EQ(sequences(*m_portfolio), (std::vector<int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(storedEntry(0).transactionId, dynamic_cast<StoredPortfolioTransaction&>(*last).transactionId);
    EXPECT_EQ(storedSequences(database()), (std::vector<int64_t>{0, 1, 2, 3}));

    // A revision to a later date numbers from that date on; the old date keeps a gap.
    add({recordOn(depositOf("5"), d2)});
    auto revised = entries()[1]->basic;
    revised.settlementDate = revised.tradeDate = d2;
    m_manager->reviseTransactions({entries()[1]}, {revised}, std::nullopt, m_portfolio, nullptr);
    EXPECT_EQ(sequences(*m_portfolio), (std::vector<int64_t>{0, 2, 3, 0, 1}));
    EXPECT_EQ(storedSequences(database()), (std::vector<int64_t>{0, 2, 3, 0, 1}));

    // A deletion does not renumber either.
    m_manager->deleteTransactions({entries()[1]}, m_portfolio, nullptr);
    EXPECT_EQ(sequences(*m_portfolio), (std::vector<int64_t>{0, 3, 0, 1}));
    EXPECT_EQ(storedSequences(database()), (std::vector<int64_t>{0, 3, 0, 1}));
}

TEST_F(StoredChangesTest, ADeletionDeletesExactlyItsRowsAndUndoInsertsThemAgain)
{
    const auto xyz = equity("XYZ");
    UndoManager undoManager;
    undoManager.setGroupsByEvent(false);
    add({recordOn(depositOf("1000"), utcDay(2021, 1, 4)), recordOn(tradeOf(xyz, "1", "10"), utcDay(2021, 1, 5)),
         recordOn(tradeOf(xyz, "1", "10"), utcDay(2021, 1, 5)), recordOn(depositOf("5"), utcDay(2021, 1, 6))},
        &undoManager);
    const auto deleted = Portfolio::TransactionList{entries()[1], entries()[2]};
    const auto oldIds = std::vector{*storedEntry(1).transactionId, *storedEntry(2).transactionId};
    const auto keptRows = [&] {
        return integer(database(), "SELECT count(*) AS value FROM transactions WHERE id NOT IN (?, ?)",
                       {oldIds[0], oldIds[1]});
    };

    std::vector<QString> statements;
    m_manager->setStatementInterceptor([&](const QString& sql) { statements.push_back(sql); });
    m_manager->deleteTransactions(deleted, m_portfolio, &undoManager);
    m_manager->setStatementInterceptor(nullptr);
    EXPECT_NE(std::find(statements.begin(), statements.end(),
                        "DELETE FROM transactions\nWHERE portfolioId = ?\nAND id IN (?,?);"),
              statements.end());
    EXPECT_EQ(transactionRows({"id"}).size(), 2u);
    EXPECT_EQ(keptRows(), 2);
    for (const auto& entry : deleted)
        EXPECT_FALSE(dynamic_cast<StoredPortfolioTransaction&>(*entry).transactionId);

    undoManager.undo();
    ASSERT_EQ(entries().size(), 4u);
    EXPECT_EQ(entries()[1], deleted[0]);
    EXPECT_EQ(entries()[2], deleted[1]);
    EXPECT_EQ(transactionRows({"id"}).size(), 4u);
    EXPECT_GT(*storedEntry(1).transactionId, oldIds[1]);
    EXPECT_GT(*storedEntry(2).transactionId, *storedEntry(1).transactionId);
    EXPECT_EQ(storedSequences(database()), (std::vector<int64_t>{0, 0, 1, 0}));
    EXPECT_EQ(keptRows(), 4);
}

TEST_F(StoredChangesTest, ChangesTheFileCannotTakeAreRefusedBeforeOrWithoutChangingIt)
{
    add({recordOn(depositOf("1"), utcDay(2021, 1, 4))});
    const auto fileBefore = fileImage(database());
    const auto memoryBefore = MemoryImage::of(*m_portfolio);
    Announcements announcements(*m_manager);

    // An entry that was never written cannot be deleted.
    const auto unwritten =
        StoredPortfolioTransaction::make(recordOn(depositOf("1"), utcDay(2021, 1, 4)), m_portfolio, true);
    auto error = [&](const std::function<void()>& call) -> QString {
        try {
            call();
        } catch (const PortfolioManagerError& caught) {
            return caught.errorDescription();
        }
        return "no error";
    };
    EXPECT_EQ(error([&] { m_manager->deleteTransactions({unwritten}, m_portfolio, nullptr); }),
              "The transaction is not committed in the stored portfolio.");
    EXPECT_TRUE(announcements.changes.empty());
    EXPECT_EQ(fileImage(database()), fileBefore);
    EXPECT_EQ(MemoryImage::of(*m_portfolio), memoryBefore);
}

// As in memory, a change of no entries is accepted and touches nothing: adding none is announced with empty
// sets, and its undo deletes none.
TEST_F(StoredChangesTest, AChangeOfNoEntriesIsAcceptedAndTouchesNothing)
{
    add({recordOn(depositOf("1"), utcDay(2021, 1, 4))});
    const auto fileBefore = fileImage(database());
    const auto memoryBefore = MemoryImage::of(*m_portfolio);
    Announcements announcements(*m_manager);
    UndoManager undoManager;
    undoManager.setGroupsByEvent(false);

    EXPECT_TRUE(add({}, &undoManager).empty());
    ASSERT_EQ(announcements.changes.size(), 1u);
    EXPECT_TRUE(announcements.changes[0]->inserted && announcements.changes[0]->inserted->empty());
    EXPECT_TRUE(announcements.changes[0]->recalculated && announcements.changes[0]->recalculated->empty());
    undoManager.undo();
    m_manager->insertTransactions({}, {}, m_portfolio, nullptr);
    m_manager->moveTransactions({}, {}, m_portfolio, nullptr);
    m_manager->deleteTransactions({}, m_portfolio, nullptr);
    EXPECT_EQ(fileImage(database()), fileBefore);
    EXPECT_EQ(MemoryImage::of(*m_portfolio), memoryBefore);

    m_manager.reset();
    m_manager = open();
    m_portfolio = std::dynamic_pointer_cast<StoredPortfolio>(m_manager->portfolios().front());
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_EQ(entries()[0]->basic, memoryBefore.entries[0].basic);
}

TEST_F(StoredChangesTest, ARecalculationByItselfCommitsItsOwnTransaction)
{
    const auto xyz = equity("XYZ");
    add({recordOn(depositOf("1000"), utcDay(2020, 1, 4)), recordOn(tradeOf(xyz, "1", "10"), utcDay(2021, 1, 5))});
    database().executeUpdate("DELETE FROM cashByYear");

    // From the start every year row is written again.
    const auto changed = m_manager->recalculateTransactions(0, m_portfolio);
    EXPECT_TRUE(changed.empty());
    EXPECT_FALSE(database().isInTransaction());
    EXPECT_EQ(integer(database(), "SELECT count(*) AS value FROM cashByYear"), 2);
    EXPECT_EQ(integer(database(), "SELECT count(*) AS value FROM equitiesByYear"), 1);
}

// Each ledger change, failed at each of its statements in turn and at its commit, leaves the file and the
// portfolio in memory as they were, registers nothing for undo, and tells observers that heard of it that it
// is undone.
TEST_F(StoredChangesTest, AFailureAtAnyStatementOrAtTheCommitLeavesFileAndMemoryAsTheyWere)
{
    const auto xyz = equity("XYZ");
    add({recordOn(depositOf("1000"), utcDay(2020, 6, 1)), recordOn(tradeOf(xyz, "2", "100"), utcDay(2020, 6, 2)),
         recordOn(depositOf("7"), utcDay(2021, 3, 1)), recordOn(depositOf("8"), utcDay(2021, 3, 1)),
         recordOn(tradeOf(xyz, "1", "60"), utcDay(2022, 2, 1))});

    struct Change {
        const char* name;
        std::function<void(UndoManager*)> run;
    };
    const std::vector<Change> changes = {
        {"add a finer purchase before the others",
         [&](UndoManager* undo) {
             add({recordOn(depositOf("1"), utcDay(2019, 1, 1)), recordOn(tradeOf(xyz, "0.5", "5"), utcDay(2021, 3, 1))},
                 undo);
         }},
        {"revise",
         [&](UndoManager* undo) {
             auto record = entries()[1]->basic;
             record.kind.trade()->sharesAdded = dec("2.5");
             m_manager->reviseTransactions({entries()[1]}, {record}, std::nullopt, m_portfolio, undo);
         }},
        {"delete", [&](UndoManager* undo) { m_manager->deleteTransactions({entries()[2]}, m_portfolio, undo); }},
        {"insert a new entry",
         [&](UndoManager* undo) {
             const auto entry =
                 m_manager->recordedTransactionType()(recordOn(depositOf("5"), utcDay(2021, 3, 1)), m_portfolio, false);
             m_manager->insertTransactions({entry}, {entries()[4]}, m_portfolio, undo);
         }},
        {"move",
         [&](UndoManager* undo) { m_manager->moveTransactions({entries()[3]}, {entries()[2]}, m_portfolio, undo); }},
        {"recalculate", [&](UndoManager*) { m_manager->recalculateTransactions(0, m_portfolio); }},
    };

    for (const auto& change : changes) {
        // How many statements the change runs when it succeeds: a copy of the file is changed and thrown away.
        int statementCount = 0;
        {
            const auto fileBefore = fileImage(database());
            const auto memoryBefore = MemoryImage::of(*m_portfolio);
            m_manager->setStatementInterceptor([&](const QString&) { ++statementCount; });
            database().beginTransaction();
            change.run(nullptr);
            database().rollback();
            m_manager->setStatementInterceptor(nullptr);
            // Memory went ahead of the rolled-back file: start again from the file.
            m_manager.reset();
            m_manager = open();
            m_portfolio = std::dynamic_pointer_cast<StoredPortfolio>(m_manager->portfolios().front());
            ASSERT_EQ(fileImage(database()), fileBefore) << change.name;
            ASSERT_EQ(MemoryImage::of(*m_portfolio).entries.size(), memoryBefore.entries.size());
        }
        ASSERT_GT(statementCount, 0) << change.name;

        // failAt in 1…statementCount fails that statement; statementCount + 1 fails the commit.
        for (int failAt = 1; failAt <= statementCount + 1; ++failAt) {
            const auto fileBefore = fileImage(database());
            const auto memoryBefore = MemoryImage::of(*m_portfolio);
            UndoManager undoManager;
            undoManager.setGroupsByEvent(false);
            Announcements announcements(*m_manager);
            int seen = 0;
            m_manager->setStatementInterceptor([&](const QString&) {
                if (++seen == failAt)
                    throw SQLiteError(10 /* SQLITE_IOERR */, "injected failure");
                if (failAt > statementCount && seen == statementCount) {
                    // A deferred foreign-key violation makes SQLite itself refuse the commit.
                    database().executeStatements("PRAGMA defer_foreign_keys = ON;");
                    database().executeUpdate("INSERT INTO equities (portfolioId, equityIdentifier) VALUES (999, 'X')");
                }
            });

            bool failed = false;
            try {
                change.run(&undoManager);
            } catch (const std::exception&) {
                failed = true;
            }
            m_manager->setStatementInterceptor(nullptr);

            const std::string label = std::string(change.name) + ", failing at " + std::to_string(failAt);
            EXPECT_TRUE(failed) << label;
            EXPECT_FALSE(database().isInTransaction()) << label;
            EXPECT_EQ(fileImage(database()), fileBefore) << label;
            EXPECT_EQ(MemoryImage::of(*m_portfolio), memoryBefore) << label;
            EXPECT_FALSE(undoManager.canUndo()) << label;
            // Whoever was told of the change is told again: with its inverse.
            EXPECT_TRUE(announcements.changes.size() % 2 == 0) << label;
            if (announcements.changes.size() == 2 && announcements.changes[0]) {
                EXPECT_EQ(announcements.changes[0]->inserted.has_value(), announcements.changes[1]->deleted.has_value())
                    << label;
                EXPECT_EQ(announcements.changes[0]->deleted.has_value(), announcements.changes[1]->inserted.has_value())
                    << label;
            }
        }
    }
}

// A change at the start of a ledger alters running values of every later entry; when it fails after the
// recalculation, each value comes back as it was, below zero included, and announced changes are undone.
TEST_F(StoredChangesTest, AFailedChangeAtTheStartPutsBackRunningValuesBelowZero)
{
    m_portfolio->allowsNegativeBalances = true;
    m_manager->updatePortfolio(m_portfolio);
    const auto xyz = equity("XYZ");
    add({recordOn(depositOf("10"), utcDay(2020, 6, 1)), recordOn(tradeOf(xyz, "3", "45.5"), utcDay(2020, 6, 2)),
         recordOn(tradeOf(xyz, "-5", "-80"), utcDay(2021, 3, 1)), recordOn(depositOf("-30"), utcDay(2022, 2, 1))});
    ASSERT_TRUE(entries()[1]->cashNet->isNegative() && entries()[2]->sharesNet->isNegative());

    const auto texts = [&] {
        std::vector<std::string> values;
        for (const auto& entry : entries())
            for (const auto& value : {entry->cashNet, entry->sharesNet, entry->costBasePrior})
                values.push_back(value ? value->toStdString() : "none");
        return values;
    };
    const auto fileBefore = fileImage(database());
    const auto memoryBefore = MemoryImage::of(*m_portfolio);
    const auto textsBefore = texts();
    Announcements announcements(*m_manager);
    m_manager->setStatementInterceptor([](const QString& sql) {
        if (sql.startsWith("INSERT INTO cashByYear"))
            throw SQLiteError(10 /* SQLITE_IOERR */, "injected failure");
    });
    EXPECT_THROW(add({recordOn(depositOf("0.25"), utcDay(2019, 1, 1))}), SQLiteError);
    m_manager->setStatementInterceptor(nullptr);

    EXPECT_EQ(fileImage(database()), fileBefore);
    EXPECT_EQ(MemoryImage::of(*m_portfolio), memoryBefore);
    EXPECT_EQ(texts(), textsBefore);
    ASSERT_EQ(announcements.changes.size(), 2u);
    ASSERT_TRUE(announcements.changes[0] && announcements.changes[1]);
    EXPECT_EQ(announcements.changes[0]->recalculated->size(), 4u);
    EXPECT_EQ(announcements.changes[1]->deleted, announcements.changes[0]->inserted);
    EXPECT_EQ(announcements.changes[1]->recalculated, announcements.changes[0]->recalculated);
}

// A statement after which SQLite has already rolled the transaction back by itself (a full disk, an I/O error):
// the revision is refused with that error, and nothing of it, nor of putting the ledger back, reaches the file.
TEST_F(StoredChangesTest, AChangeThatSQLiteRollsBackByItselfLeavesTheFileAsItWas)
{
    const auto qqq = equity("QQQ");
    add({recordOn(depositOf("5000"), utcDay(2020, 4, 27)),
         recordOn(tradeOf(qqq, "154", "1253.66"), utcDay(2020, 4, 28))});
    const auto fileBefore = fileImage(database());
    const auto memoryBefore = MemoryImage::of(*m_portfolio);

    // Half a share needs a share factor of 10; the new equity's row is where the disk gives out.
    database().executeStatements("CREATE TEMP TRIGGER diskFull BEFORE INSERT ON main.equities "
                                 "BEGIN SELECT RAISE(ROLLBACK, 'disk full'); END;");
    auto revised = entries()[1]->basic;
    revised.kind = tradeOf(equity("XYZ"), "0.5", "10");
    try {
        m_manager->reviseTransactions({entries()[1]}, {revised}, std::nullopt, m_portfolio, nullptr);
        ADD_FAILURE() << "accepted";
    } catch (const SQLiteError& error) {
        EXPECT_EQ(error.message(), "disk full");
    }
    database().executeStatements("DROP TRIGGER temp.diskFull;");
    EXPECT_FALSE(database().isInTransaction());
    EXPECT_EQ(fileImage(database()), fileBefore);
    EXPECT_EQ(MemoryImage::of(*m_portfolio), memoryBefore);

    m_manager.reset();
    m_manager = open();
    m_portfolio = std::dynamic_pointer_cast<StoredPortfolio>(m_manager->portfolios().front());
    EXPECT_EQ(m_portfolio->sharesFactor, dec("1"));
    EXPECT_EQ(entries()[1]->basic.description().section(" @", 0, 0), "4/28/20 (4/28/20): buy 154");
    EXPECT_EQ(m_portfolio->snapshotsByYear.at(2020).equitySnapshot(qqq).sharesHeld, dec("154"));
}
