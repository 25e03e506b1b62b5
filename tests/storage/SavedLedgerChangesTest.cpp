// A change on the ledger as a save leaves it: compacted, so that its pages are full and a change that rewrites
// every later row alters nearly every page of the file.

#include "FailingDisk.h"
#include "LedgerGenerator.h"
#include "LedgerRowWriter.h"
#include "StorageTestSupport.h"

#include "PortfolioManager.h"

#include <sqlite3.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

constexpr double kDay = 86'400;

// Makes SQLite put every statement journal into a file from its first page, as it does by default only once
// the journal outgrows 64 KiB (which one statement of a change reaches on a long saved ledger, when a grown row
// splits pages up a deep tree), and puts the default back at the end. Only while no connection is open.
class StatementJournalsSpillAtOnce {
public:
    StatementJournalsSpillAtOnce() { configure(0); }
    ~StatementJournalsSpillAtOnce() { configure(64 * 1024); }
    StatementJournalsSpillAtOnce(const StatementJournalsSpillAtOnce&) = delete;
    StatementJournalsSpillAtOnce& operator=(const StatementJournalsSpillAtOnce&) = delete;

private:
    static void configure(int bytes)
    {
        sqlite3_shutdown();
        EXPECT_EQ(sqlite3_config(SQLITE_CONFIG_STMTJRNL_SPILL, bytes), SQLITE_OK);
        sqlite3_initialize();
    }
};

} // namespace

// Every statement that writes to a table with foreign keys keeps the pages it alters in a statement journal. Kept
// in memory, a change costs what it touches; spilled to a temporary file, every later statement of the change
// writes its pages to the file too, which on a saved ledger (pages packed full, split by a row that grows) made a
// change at the start of a long ledger write a hundred times more than the pages it alters.
TEST_F(StoredPortfolioTest, ChangesOfASavedLedgerKeepTheirStatementJournalsInMemory)
{
    LedgerGenerator::Options options;
    options.seed = 45;
    options.transactionCount = 500;
    options.equityCount = 10;
    options.currencyCount = 3;
    options.years = 5;
    const auto ledger = LedgerGenerator(m_provider).generate(options);
    {
        const auto generated = LedgerGenerator::makePortfolio(*std::make_shared<PortfolioManager>(m_provider), ledger);
        const auto manager = open();
        LedgerRowWriter(manager->database()).write(*generated, Date(0));
        manager->compact();
    }

    const StatementJournalsSpillAtOnce spilling;
    FailingDisk disk;
    {
        const auto manager = open();
        const auto portfolio = manager->portfolios().at(0);
        // A deposit before every entry, which rewrites every row of the primary currency, and its deletion.
        const auto first = portfolio->transactions().front();
        const Date before = first->settlementDate().addingSeconds(-kDay);
        const auto added = manager->addTransactions(
            {BasicTransaction{BasicTransaction::Kind::transfer({ledger.primaryCurrency, Decimal(1000)}), before, before,
                              std::nullopt}},
            portfolio, nullptr);
        ASSERT_EQ(portfolio->transactions().at(1), first);
        manager->deleteTransactions(added, portfolio, nullptr);
        ASSERT_EQ(portfolio->transactions().front(), first);
    }

    EXPECT_EQ(disk.opened(SQLITE_OPEN_SUBJOURNAL), 0);
}

// The copy of the whole file that compacting builds goes to a temporary file, as large as the file, not to
// memory; the statement journals are held in memory again afterwards.
TEST_F(StoredPortfolioTest, CompactingBuildsItsCopyOnDisk)
{
    FailingDisk disk;
    const auto manager = open();
    for (int i = 0; i < 50; ++i)
        manager->createPortfolio(currencyCoded("USD"));
    // A page cache of a few pages, which the copy outgrows at once.
    manager->database().executeStatements("PRAGMA cache_size = 2;");
    manager->compact();
    EXPECT_GT(disk.opened(SQLITE_OPEN_TEMP_DB), 0);
    EXPECT_EQ(integer(manager->database(), "SELECT temp_store AS value FROM pragma_temp_store"), 2);
}
