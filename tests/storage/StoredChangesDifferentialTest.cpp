// Seeded random sequences of stored ledger changes on a generated ledger of several equities, currencies and
// years: additions of one record, of a few, of more than are inserted in place (merged into the ledger) and,
// now and then, of so many that their entries are made in one batch; imports, revisions into any kind,
// deletions, moves, undo and redo. Each change is attempted with a failure armed at N = 1, 2, … (from the
// eighth on in growing strides, larger for the large changes) until it succeeds, in one of the ways a change
// fails: a disk that fails the N-th write, truncation or sync (or, as a full disk, each one from there on) with
// SQLITE_FULL or SQLITE_IOERR (FailingDisk; with a page cache of a few pages the change spills pages into the
// write-ahead log, so SQLite fails statements and commits and rolls back by itself as on a full disk), an error
// before the N-th statement, RAISE(ROLLBACK), RAISE(ABORT) or RAISE(FAIL) from the N-th statement on, or a
// commit that breaks a deferred foreign key.
//
// After a failed attempt the error must be the armed failure's (or what SQLite made of it), the file must hold
// exactly the rows it held before (every column of every table, row ids included) and the portfolio in memory
// must be exactly as it was (entries by identity, records, computed values, row ids, sequence numbers, dirty
// marks, share factor, year-end snapshots), with nothing registered for undo. A refusal counts as the
// ledger's only when it is a PortfolioManagerError and the same change is refused again, with the same
// message, when nothing is armed. Anything else thrown fails the test.
//
// After every success the file is reopened (a copy of it, its write-ahead log checkpointed into it, since the
// manager keeps it locked) and compared with memory, and both with a recalculation of the same records from
// the start; the reopened copy, recalculated from the start through its own stored manager, must keep its rows
// and year tables as they are. An addition merged into the ledger must place its entries where the same records
// added in runs of at most 16 (inserted in place) go.
//
// Between changes the workspace is saved, at least once in every sequence: the manager compacts its database, as
// every save does, with a disk that fails the N-th write (the temporary copy a VACUUM builds included),
// truncation or sync as above, until the compaction succeeds. A failed compaction must throw the armed failure's
// error and leave file and memory as they were; after any compaction the connection must be set up as a freshly
// opened one is (its temporary storage in memory above all); after a successful one the write-ahead log must be
// empty and the file sound. Now and then the saved file alone, as a package holds it, is then opened by a new
// manager in place of the old one (whose undo stack goes with it, as a closed document's does), whose portfolio
// must equal the one in memory; the changes that follow, failures and all, work on the compacted file.
//
// QUORVEL_STORED_CHANGES_SEQUENCES sets how many sequences run (spread over the shards below so that ctest can
// run them side by side) and QUORVEL_STORED_CHANGES_SEED the seed of the first; sequence i has the seed
// first + i, which every failure message names. One seed alone: SEQUENCES=1 SEED=<seed>.
// QUORVEL_STORED_CHANGES_LONG=1 runs the long mode, for running by hand: longer sequences on larger ledgers of
// dozens of equities over twenty years, 2,000 sequences unless SEQUENCES says otherwise.

#include "FailingDisk.h"
#include "LedgerGenerator.h"
#include "StoredChangesTestSupport.h"

#include "PortfolioManager.h"
#include "PortfolioManagerError.h"
#include "SQLiteError.h"
#include "UndoManager.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QDir>
#include <QFile>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using YieldType = Kind::Yield::YieldType;
using TransactionList = Portfolio::TransactionList;

constexpr int kShards = 6;
constexpr const char* kInjected = "injected failure";
// The most records an addition inserts in place; more are merged into the ledger, and from kLeastBatched on
// their entries are made in one batch.
constexpr std::size_t kMostInsertedInPlace = 16;
constexpr std::size_t kLeastBatched = 1000;

// What the sequences are made of.
struct Shape {
    int64_t sequences;
    int steps;      // the opening addition of the generated ledger included
    int openingLow; // records of the generated ledger
    int openingHigh;
    std::size_t equities; // of the generated ledger
    int64_t years;
    int batchedPercent; // of the sequences, which end with an addition whose entries are made in one batch
    int batchedChance;  // of any other addition of many, in percent
    int savePercent;    // the chance of a save before a change, besides the one every sequence makes
};

// Short enough for every build: 16 sequences a shard, about 35 s on two cores under the sanitizers.
constexpr Shape kShortShape{96, 9, 17, 40, 6, 6, 3, 0, 5};
// For running by hand.
constexpr Shape kLongShape{2000, 20, 40, 250, 40, 20, 5, 2, 15};

int64_t environmentNumber(const char* name, int64_t fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    return std::strtoll(text, nullptr, 10);
}

std::string text(const std::optional<Decimal>& value)
{
    return value ? value->toStdString() : "none";
}

// Every field of a record, for messages.
std::string recordText(const BasicTransaction& record)
{
    std::ostringstream out;
    out << record.description().toStdString() << " [settled " << record.settlementDate.secondsSince1970 << ", traded "
        << record.tradeDate.secondsSince1970 << ", note " << (record.note ? record.note->toStdString() : "none");
    const Kind& kind = record.kind;
    if (const auto* trade = kind.trade())
        out << ", equivalent " << trade->equivalentCashDisposed.toStdString();
    else if (const auto* journal = kind.journaledShares())
        out << ", cost base " << text(journal->costBaseAdded);
    else if (const auto* yield = kind.yield())
        out << ", equivalent " << yield->equivalentNetAmount.toStdString() << ", shares " << text(yield->netShares);
    out << "]";
    return out.str();
}

std::string valuesText(const PortfolioTransaction& entry)
{
    return "cash " + text(entry.cashNet) + ", shares " + text(entry.sharesNet) + ", prior cost base " +
           text(entry.costBasePrior);
}

// "2020: USD 5000/10000, XYZ 100 cb5000 g0" for each year: per currency cash on hand and net deposits, per equity
// shares, cost base and realised gain.
std::vector<std::string> yearLines(const std::map<int64_t, PortfolioSnapshot>& years)
{
    std::vector<std::string> lines;
    for (const auto& [year, snapshot] : years) {
        std::map<std::string, std::string> parts;
        for (const auto& [currency, cash] : snapshot.currencySnapshots())
            parts.emplace("1" + currency.code.toStdString(), currency.code.toStdString() + " " +
                                                                 cash.cashOnHand.toStdString() + "/" +
                                                                 cash.netCashDeposited.toStdString());
        for (const auto& [equity, holding] : snapshot.equitySnapshots())
            parts.emplace("2" + equity->id().toStdString(),
                          equity->id().toStdString() + " " + holding.sharesHeld.toStdString() + " cb" +
                              holding.costBase.toStdString() + " g" + holding.cumulativeCapitalGain.toStdString());
        std::string line = std::to_string(year) + ":";
        for (const auto& [key, part] : parts)
            line += " " + part;
        lines.push_back(line);
    }
    return lines;
}

// The snapshot of each year from the first to the last the map holds: its own, or the nearest earlier year's
// (the year tables hold every year; the ledger only the years in which something settles).
std::map<int64_t, PortfolioSnapshot> everyYear(const std::map<int64_t, PortfolioSnapshot>& years)
{
    std::map<int64_t, PortfolioSnapshot> filled;
    if (years.empty())
        return filled;
    for (int64_t year = years.begin()->first; year <= years.rbegin()->first; ++year)
        filled.emplace(year, std::prev(years.upper_bound(year))->second);
    return filled;
}

// Every row of every table of the file, every column (as SQLite quotes it, so that 1 and 1.0 differ): one line
// per row, one text per table, made by SQLite itself. With row ids, in their order; without, the year tables
// (which a rewrite gives new row ids) in the order of their keys.
std::vector<std::string> fileTables(SQLiteDatabase& database, bool withYearRowIds = true)
{
    struct Table {
        QString name;
        QStringList columns;
        QString keys; // the order without row ids
    };
    static const std::vector<Table> tables = {
        {"portfolios", {"name", "dateCreated", "primaryCurrency", "sharesFactor", "settings"}, {}},
        {"equities", {"portfolioId", "equityIdentifier"}, {}},
        {"equitiesByYear",
         {"portfolioId", "year", "equityId", "shareUnitsHeld", "costBase", "grossCapitalGain"},
         "portfolioId, year, equityId"},
        {"cashByYear",
         {"portfolioId", "year", "currency", "cashOnHand", "netDeposited"},
         "portfolioId, year, currency"},
        {"transactions",
         {"portfolioId", "type", "tradeDate", "settlementDate", "sequence", "currency", "cashAdded", "cashNet",
          "equityId", "shareUnitsAdded", "shareUnitsNet", "equivalentCashAdded", "costBasePrior", "note"},
         {}},
    };
    const auto queries = [](bool rowIds) {
        std::vector<QString> made;
        // Table and column names come from the fixed list above.
        for (const auto& table : tables) {
            const bool keyed = !rowIds && !table.keys.isEmpty();
            made.push_back("SELECT group_concat(line, char(10)) AS lines FROM (SELECT '" + table.name + " ' || " +
                           (keyed ? QString() : QStringLiteral("rowid || ' ' || ")) + "quote(" +
                           table.columns.join(") || ' ' || quote(") + ") AS line FROM " + table.name + " ORDER BY " +
                           (keyed ? table.keys : QStringLiteral("rowid")) + ")");
        }
        return made;
    };
    static const std::vector<QString> withRowIds = queries(true);
    static const std::vector<QString> keyed = queries(false);
    std::vector<std::string> texts;
    for (const auto& query : withYearRowIds ? withRowIds : keyed) {
        auto result = database.executeQuery(query);
        texts.push_back(result.next() ? result.textForColumn("lines").value_or("").toStdString() : "");
    }
    return texts;
}

// How a connection is set up, in the settings the stored manager gives it when it opens the file.
std::string connectionSettings(SQLiteDatabase& database)
{
    std::string settings;
    for (const char* pragma : {"locking_mode", "journal_mode", "foreign_keys", "temp_store"}) {
        auto result = database.executeQuery(QStringLiteral("PRAGMA %1;").arg(QString::fromLatin1(pragma)));
        settings += std::string(pragma) + " " +
                    (result.next() ? result.textForColumn(0).value_or("NULL").toStdString() : "nothing") + "; ";
    }
    return settings;
}

std::vector<std::string> linesOf(const std::vector<std::string>& texts)
{
    std::vector<std::string> lines;
    for (const auto& text : texts) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    return lines;
}

template <typename T> std::string firstDifference(const std::vector<T>& expected, const std::vector<T>& actual)
{
    for (std::size_t i = 0; i < std::max(expected.size(), actual.size()); ++i) {
        if (i >= expected.size())
            return "extra: " + actual[i];
        if (i >= actual.size())
            return "missing: " + expected[i];
        if (expected[i] != actual[i])
            return "at " + std::to_string(i) + " expected " + expected[i] + "\n  but found " + actual[i];
    }
    return {};
}

// The ways a change fails.
enum class Fault {
    diskWrite,
    diskTruncate,
    diskSync,
    beforeStatement,
    raiseRollback,
    raiseAbort,
    raiseFail,
    failingCommit,
};
constexpr std::size_t kFaults = 8;

const char* faultName(Fault fault)
{
    switch (fault) {
    case Fault::diskWrite:
        return "a failing write";
    case Fault::diskTruncate:
        return "a failing truncation";
    case Fault::diskSync:
        return "a failing sync";
    case Fault::beforeStatement:
        return "an error before the statement";
    case Fault::raiseRollback:
        return "RAISE(ROLLBACK)";
    case Fault::raiseAbort:
        return "RAISE(ABORT)";
    case Fault::raiseFail:
        return "RAISE(FAIL)";
    case Fault::failingCommit:
        return "a failing commit";
    }
    return "?";
}

bool isDiskFault(Fault fault)
{
    return fault == Fault::diskWrite || fault == Fault::diskTruncate || fault == Fault::diskSync;
}

// Fails the manager's ledger changes. Disk faults come from the failing disk. The RAISE kinds come from
// temporary triggers on every table a change writes, which fire while temp.fault is armed: armed from statement
// N on, they fail the first statement from there that writes a row, once. A failing commit comes from a row
// that breaks a foreign key whose check is deferred to the commit.
class FaultInjector {
public:
    FaultInjector(StoredPortfolioManager& manager, FailingDisk& disk) : m_manager(manager), m_disk(disk) { install(); }

    // Makes the temporary table and triggers, unless they are there: a change of the connection's temporary storage
    // (which a compaction makes) drops every temporary table and trigger.
    void install()
    {
        QString sql = "CREATE TEMP TABLE IF NOT EXISTS fault (armed INTEGER NOT NULL, kind INTEGER NOT NULL);"
                      "INSERT INTO temp.fault SELECT 0, 0 WHERE NOT EXISTS (SELECT * FROM temp.fault);";
        for (const char* table : {"portfolios", "equities", "equitiesByYear", "cashByYear", "transactions"})
            for (const char* event : {"INSERT", "UPDATE", "DELETE"})
                sql += QStringLiteral("CREATE TEMP TRIGGER IF NOT EXISTS fail%1%2 BEFORE %1 ON main.%2 "
                                      "WHEN (SELECT armed FROM temp.fault) BEGIN SELECT CASE (SELECT kind FROM "
                                      "temp.fault) WHEN 1 THEN RAISE(ROLLBACK, '%3') WHEN 2 THEN RAISE(ABORT, '%3') "
                                      "ELSE RAISE(FAIL, '%3') END; END;")
                           .arg(QString::fromLatin1(event), QString::fromLatin1(table), QString::fromLatin1(kInjected));
        database().executeStatements(sql);
    }

    SQLiteDatabase& database() { return m_manager.database(); }

    // From now on the change fails at operation or statement `at` (1 for the first) in the way given; a disk
    // fails with `diskCode`, and when `persists` at every operation of the kind after it too, as a full disk does.
    void arm(Fault fault, int at, int diskCode, bool persists)
    {
        m_fault = fault;
        m_at = at;
        m_diskCode = diskCode;
        m_seen = 0;
        m_fired = false;
        m_armed = false;
        switch (fault) {
        case Fault::diskWrite:
            m_disk.arm(FailingDisk::Operation::write, at, diskCode, persists);
            return;
        case Fault::diskTruncate:
            m_disk.arm(FailingDisk::Operation::truncate, at, diskCode, persists);
            return;
        case Fault::diskSync:
            m_disk.arm(FailingDisk::Operation::sync, at, diskCode, persists);
            return;
        default:
            m_manager.setStatementInterceptor([this](const QString&) { beforeStatement(); });
        }
    }

    // Whether the attempt met the failure, given the database error it threw (the last statement may have been
    // the one).
    bool fired(const SQLiteError* thrown) const
    {
        if (isDiskFault(m_fault))
            return m_disk.failure().has_value();
        return m_fired || (thrown && thrown->message() == kInjected);
    }

    // Whether the database error is what the armed failure makes, or what SQLite makes of it.
    bool madeBy(const SQLiteError& error) const
    {
        if (isDiskFault(m_fault))
            return (error.code() & 0xff) == (m_diskCode & 0xff);
        if (m_fault == Fault::failingCommit)
            return (error.code() & 0xff) == SQLITE_CONSTRAINT;
        return error.message() == kInjected;
    }

    // Whether SQLite may pass over the failure that fired: one of a checkpoint after the commit (of the database
    // file, or a sync of the log before it is copied) or of limiting the log's size. A write into the log or a
    // journal is always part of a change, whose statement or commit must fail.
    bool mayPassUnnoticed() const
    {
        const auto& failure = m_disk.failure();
        if (!isDiskFault(m_fault) || !failure)
            return false;
        return failure->file == FailingDisk::File::database ||
               (failure->operation != FailingDisk::Operation::write && failure->file == FailingDisk::File::log);
    }

    // The operations or statements the attempt met.
    int seen() const { return isDiskFault(m_fault) ? m_disk.seen() : m_seen; }

    // After a compaction (which drops the triggers), `reinstall` makes them again.
    void disarm(bool reinstall = false)
    {
        m_disk.disarm();
        m_manager.setStatementInterceptor(nullptr);
        if (reinstall)
            install();
        if (!database().isInTransaction())
            database().executeUpdate("UPDATE temp.fault SET armed = 0");
    }

private:
    void beforeStatement()
    {
        ++m_seen;
        switch (m_fault) {
        case Fault::beforeStatement:
            if (m_seen == m_at) {
                m_fired = true;
                throw SQLiteError(SQLITE_IOERR, QString::fromLatin1(kInjected));
            }
            return;
        case Fault::failingCommit:
            if (m_at == 1 && m_seen == 1) {
                m_fired = true;
                database().executeStatements("PRAGMA defer_foreign_keys = ON;");
                database().executeUpdate("INSERT INTO main.equities (portfolioId, equityIdentifier) VALUES (-1, 'X')");
            }
            return;
        case Fault::raiseRollback:
        case Fault::raiseAbort:
        case Fault::raiseFail:
            if (m_fired)
                return;
            if (m_armed && database().lastError().message() == kInjected) {
                // It fired at the statement before; the change now puts things back, which may write again.
                m_fired = true;
                m_armed = false;
                if (database().isInTransaction())
                    database().executeUpdate("UPDATE temp.fault SET armed = 0");
                return;
            }
            if (!m_armed && m_seen >= m_at) {
                const int kind = m_fault == Fault::raiseRollback ? 1 : m_fault == Fault::raiseAbort ? 2 : 3;
                database().executeUpdate("UPDATE temp.fault SET armed = 1, kind = ?", {kind});
                m_armed = true;
            }
            return;
        default:
            return;
        }
    }

    StoredPortfolioManager& m_manager;
    FailingDisk& m_disk;
    Fault m_fault = Fault::beforeStatement;
    int m_at = 0;
    int m_diskCode = SQLITE_OK;
    int m_seen = 0;
    bool m_fired = false;
    bool m_armed = false;
};

// Places entries as the ledger changes do and checks nothing: where records go, whatever they hold.
class PlacingManager : public PortfolioManager {
public:
    using PortfolioManager::PortfolioManager;
    TransactionSet recalculateTransactions(std::ptrdiff_t, const std::shared_ptr<Portfolio>&) override { return {}; }
};

// One portfolio's stored ledger driven through a sequence of random changes.
class Sequence {
public:
    Sequence(uint64_t seed, const QString& directory, const Shape& shape, FailingDisk& disk)
        : m_seed(seed), m_random(seed), m_directory(directory), m_shape(shape), m_disk(disk),
          m_file(directory + "/LocalPortfolios.sqlite3"), m_manager(StoredPortfolioManager::open(m_provider, m_file)),
          m_freshSettings(connectionSettings(database()))
    {
        m_portfolio = std::dynamic_pointer_cast<StoredPortfolio>(m_manager->createPortfolio(currencyCoded("USD")));
        m_portfolio->name = "Differential";
        m_portfolio->allowsNegativeBalances = chance(15);
        m_portfolio->usesCashAccounts = !chance(10);
        m_manager->updatePortfolio(m_portfolio);
        m_undo.setGroupsByEvent(false);
        prepareConnection();

        LedgerGenerator::Options options;
        options.seed = seed;
        options.transactionCount = static_cast<std::size_t>(uniform(shape.openingLow, shape.openingHigh));
        options.equityCount = shape.equities;
        options.years = shape.years;
        options.firstYear = 2000 + uniform(0, 4);
        options.usesCashAccounts = m_portfolio->usesCashAccounts;
        options.currencyCount = 3;
        m_opening = LedgerGenerator(m_provider).generate(options);
        m_equities = m_opening.equities;
        m_currencies = m_opening.currencies;
        m_currencies.push_back(currencyCoded("JPY")); // no minor units
    }

    // Adds the generated ledger, then runs random changes with saves between them (at least one); stops at the
    // first fault found, which the test reports. Changes and saves are numbered together as steps.
    void run()
    {
        int step = 0;
        runStep(step++, addition("add the generated ledger", m_opening.transactions, false));
        const bool endsBatched = chance(m_shape.batchedPercent);
        const int firstSave = uniform(1, m_shape.steps - 1);
        for (int change = 1; change < m_shape.steps && !::testing::Test::HasFailure(); ++change) {
            if (change == firstSave || chance(m_shape.savePercent)) {
                runSave(step++);
                if (::testing::Test::HasFailure())
                    return;
            }
            runStep(step++,
                    endsBatched && change + 1 == m_shape.steps
                        ? addition("add many", manyRecords(kLeastBatched + std::size_t(uniform(0, 50))), chance(30))
                        : nextChange());
        }
    }

    struct Tally {
        int succeeded = 0;
        int refused = 0;
        int merged = 0;
        int batched = 0;
        int saved = 0;
        int reopened = 0;
        std::array<int, kFaults> failedAttempts{};
        std::array<int, kFaults> failedSaves{};
        std::array<int, kFaults> passedOver{}; // failures SQLite did without, the change or save succeeding
        void add(const Tally& other)
        {
            succeeded += other.succeeded;
            refused += other.refused;
            merged += other.merged;
            batched += other.batched;
            saved += other.saved;
            reopened += other.reopened;
            for (std::size_t k = 0; k < kFaults; ++k) {
                failedAttempts[k] += other.failedAttempts[k];
                failedSaves[k] += other.failedSaves[k];
                passedOver[k] += other.passedOver[k];
            }
        }
    };
    const Tally& tally() const { return m_tally; }

private:
    struct Change {
        std::string label;
        std::function<void()> run;
        std::vector<BasicTransaction> added; // the records of an addition
    };

    // Memory as a comparable whole: entries by identity and by every field.
    struct Memory {
        MemoryImage image;
        bool canUndo;
        bool canRedo;
        std::uint64_t undoChanges;
        friend bool operator==(const Memory&, const Memory&) = default;
    };

    Memory memory() const
    {
        return {MemoryImage::of(*m_portfolio), m_undo.canUndo(), m_undo.canRedo(), m_undo.changeCount()};
    }

    std::vector<std::string> memoryLines(const MemoryImage& image) const
    {
        std::vector<std::string> lines{"factor " + image.sharesFactor.toStdString()};
        for (const auto& entry : image.entries)
            lines.push_back(recordText(entry.basic) + " cash " + text(entry.cashNet) + " shares " +
                            text(entry.sharesNet) + " cost base " + text(entry.costBasePrior) + " id " +
                            (entry.transactionId ? std::to_string(*entry.transactionId) : "none") + " sequence " +
                            std::to_string(entry.dateSequence) + (entry.isDirty ? " dirty" : ""));
        return lines;
    }

    Fault pickFault()
    {
        const int roll = uniform(0, 99);
        return roll < 30   ? Fault::diskWrite
               : roll < 38 ? Fault::diskSync
               : roll < 42 ? Fault::diskTruncate
               : roll < 52 ? Fault::beforeStatement
               : roll < 64 ? Fault::raiseRollback
               : roll < 74 ? Fault::raiseAbort
               : roll < 84 ? Fault::raiseFail
                           : Fault::failingCommit;
    }

    int diskCode(Fault fault)
    {
        if (chance(50))
            return SQLITE_FULL;
        return fault == Fault::diskWrite  ? SQLITE_IOERR_WRITE
               : fault == Fault::diskSync ? SQLITE_IOERR_FSYNC
                                          : SQLITE_IOERR_TRUNCATE;
    }

    // The next operation or statement to fail at: for the changes of a few records each of the first eight, then
    // in random strides of up to half the number reached; for those of many, in larger strides from the start.
    int nextAt(int at, std::size_t records)
    {
        if (records >= kLeastBatched)
            return at * uniform(3, 6);
        if (records > kMostInsertedInPlace)
            return at + uniform(1, at);
        return at < 8 ? at + 1 : at + uniform(1, at / 2);
    }

    // What a change threw, if anything: a refusal of the ledger, a database error or something else.
    struct Outcome {
        std::optional<std::string> thrown;
        bool refusal = false;
        std::optional<SQLiteError> databaseError;
    };

    static Outcome attempt(const Change& change)
    {
        Outcome outcome;
        try {
            change.run();
        } catch (const PortfolioManagerError& error) {
            outcome.thrown = error.what();
            outcome.refusal = true;
        } catch (const SQLiteError& error) {
            outcome.thrown = error.what();
            outcome.databaseError = error;
        } catch (const std::exception& error) {
            outcome.thrown = error.what();
        }
        return outcome;
    }

    void runStep(int step, const Change& change)
    {
        const Fault fault = pickFault();
        const int code = diskCode(fault);
        const bool persists = isDiskFault(fault) && chance(50);
        const Memory memoryBefore = memory();
        const auto fileBefore = fileTables(database());

        for (int at = 1;; at = nextAt(at, change.added.size())) {
            SCOPED_TRACE("seed " + std::to_string(m_seed) + ", step " + std::to_string(step) + ": " + change.label +
                         "; " + faultName(fault) + (persists ? " (and each one after it)" : "") + " at " +
                         std::to_string(at));
            ASSERT_LT(at, 1'000'000) << "the change never succeeded";
            m_faults->arm(fault, at, isDiskFault(fault) ? code : SQLITE_OK, persists);
            const Outcome outcome = attempt(change);
            const auto& [thrown, refusal, databaseError] = outcome;
            const bool fired = m_faults->fired(databaseError ? &*databaseError : nullptr);
            const bool passable = m_faults->mayPassUnnoticed();
            const int seen = m_faults->seen();
            m_faults->disarm();
            ASSERT_FALSE(database().isInTransaction());

            if (!thrown) {
                ASSERT_TRUE(!fired || passable) << "a failure at " << at << " of " << seen << " went unnoticed";
                if (fired)
                    ++m_tally.passedOver[static_cast<std::size_t>(fault)];
                ++m_tally.succeeded;
                checkAfterSuccess(change, memoryBefore.image);
                return;
            }
            ASSERT_NO_FATAL_FAILURE(checkNothingLeft(fileBefore, memoryBefore, *thrown));
            if (refusal) {
                confirmRefusal(change, *thrown, fileBefore, memoryBefore);
                ++m_tally.refused;
                return;
            }
            ASSERT_TRUE(databaseError) << "neither a refusal of the ledger nor a database error: " << *thrown;
            ASSERT_TRUE(fired && m_faults->madeBy(*databaseError))
                << "a database error that the failure armed does not explain" << (fired ? "" : " (which did not fire)")
                << ": " << *thrown;
            ++m_tally.failedAttempts[static_cast<std::size_t>(fault)];
        }
    }

    // Compacts the database as every save does, with a failing disk armed at N = 1, 2, … until the compaction
    // succeeds, in the strides of a change of as many records as the ledger holds (a compaction rewrites it all);
    // then, now and then, opens the saved file in place of the working one.
    void runSave(int step)
    {
        const int roll = uniform(0, 99);
        const Fault fault = roll < 60 ? Fault::diskWrite : roll < 80 ? Fault::diskSync : Fault::diskTruncate;
        const int code = diskCode(fault);
        const bool persists = chance(50);
        const Memory memoryBefore = memory();
        const auto fileBefore = fileTables(database());
        const Change save{"save", [this] { m_manager->compact(); }, {}};

        for (int at = 1;; at = nextAt(at, entries().size())) {
            SCOPED_TRACE("seed " + std::to_string(m_seed) + ", step " + std::to_string(step) + ": save; " +
                         faultName(fault) + (persists ? " (and each one after it)" : "") + " at " + std::to_string(at));
            ASSERT_LT(at, 1'000'000) << "the compaction never succeeded";
            m_faults->arm(fault, at, code, persists);
            const Outcome outcome = attempt(save);
            const auto& [thrown, refusal, databaseError] = outcome;
            const bool fired = m_faults->fired(nullptr);
            const bool passable = m_faults->mayPassUnnoticed();
            const int seen = m_faults->seen();
            m_faults->disarm(true);
            ASSERT_FALSE(database().isInTransaction());

            const std::string settings = connectionSettings(database());
            ASSERT_EQ(settings, m_freshSettings) << "after a compaction that " << (thrown ? "failed" : "succeeded")
                                                 << ", the connection is set up otherwise than when it was opened";
            ASSERT_NO_FATAL_FAILURE(checkNothingLeft(fileBefore, memoryBefore, thrown.value_or("compacting")));
            if (!thrown) {
                ASSERT_TRUE(!fired || passable) << "a failure at " << at << " of " << seen << " went unnoticed";
                if (fired)
                    ++m_tally.passedOver[static_cast<std::size_t>(fault)];
                ++m_tally.saved;
                ASSERT_NO_FATAL_FAILURE(checkCompacted());
                if (chance(50)) {
                    ASSERT_NO_FATAL_FAILURE(reopenSaved(memoryBefore.image));
                }
                checkAfterSuccess(save, memoryBefore.image);
                return;
            }
            ASSERT_TRUE(databaseError) << "not a database error: " << *thrown;
            ASSERT_TRUE(fired && m_faults->madeBy(*databaseError))
                << "a database error that the failure armed does not explain" << (fired ? "" : " (which did not fire)")
                << ": " << *thrown;
            ++m_tally.failedSaves[static_cast<std::size_t>(fault)];
        }
    }

    // What a save copies into the package is the compacted file alone: the log beside it is empty, and the file is
    // sound.
    void checkCompacted()
    {
        EXPECT_EQ(QFile(m_file + "-wal").size(), 0) << "the write-ahead log still holds changes";
        auto check = database().executeQuery("PRAGMA integrity_check(1);");
        ASSERT_TRUE(check.next());
        EXPECT_EQ(check.textForColumn(0).value_or("nothing"), "ok");
    }

    // Opens the saved file alone, as a package holds it, with a new manager in place of the old one, whose undo
    // stack goes with it. The portfolio it loads is the one in memory.
    void reopenSaved(const MemoryImage& before)
    {
        const QString saved = m_directory + QStringLiteral("/Saved%1.sqlite3").arg(++m_tally.reopened);
        ASSERT_TRUE(QFile::copy(m_file, saved));
        const QString name = m_portfolio->name;
        const bool allowsNegativeBalances = m_portfolio->allowsNegativeBalances;
        const bool usesCashAccounts = m_portfolio->usesCashAccounts;
        m_faults.reset();
        m_undo.removeAllActions();
        m_added.clear();
        m_portfolio.reset();
        m_manager.reset();
        m_file = saved;
        m_manager = StoredPortfolioManager::open(m_provider, m_file);
        ASSERT_EQ(connectionSettings(database()), m_freshSettings);
        ASSERT_EQ(m_manager->portfolios().size(), 1u);
        m_portfolio = std::dynamic_pointer_cast<StoredPortfolio>(m_manager->portfolios().front());
        prepareConnection();

        EXPECT_EQ(m_portfolio->name, name);
        EXPECT_EQ(m_portfolio->allowsNegativeBalances, allowsNegativeBalances);
        EXPECT_EQ(m_portfolio->usesCashAccounts, usesCashAccounts);
        const MemoryImage after = MemoryImage::of(*m_portfolio);
        // By value: the file keeps no written exponent (25.80 comes back as 25.8).
        bool same = after.sharesFactor == before.sharesFactor && after.entries.size() == before.entries.size();
        for (std::size_t i = 0; same && i < after.entries.size(); ++i) {
            const auto& in = before.entries[i];
            const auto& back = after.entries[i];
            same = back.basic == in.basic && back.cashNet == in.cashNet && back.sharesNet == in.sharesNet &&
                   back.costBasePrior == in.costBasePrior && back.transactionId == in.transactionId &&
                   back.dateSequence == in.dateSequence && !back.isDirty;
        }
        ASSERT_TRUE(same) << "the saved file reopened differs from memory: "
                          << firstDifference(memoryLines(before), memoryLines(after));
        ASSERT_TRUE(everyYear(after.snapshotsByYear) == everyYear(before.snapshotsByYear))
            << "the saved file reopened has other year-end snapshots: "
            << firstDifference(yearLines(everyYear(before.snapshotsByYear)),
                               yearLines(everyYear(after.snapshotsByYear)));
    }

    // The test's own settings of the connection, and its fault injector. As a full disk meets a change: with a cache
    // of a few pages the change spills pages into the log before its commit writes and syncs the rest, and
    // checkpoints after commits write, sync and truncate the file.
    void prepareConnection()
    {
        database().executeStatements("PRAGMA cache_size = 4; PRAGMA synchronous = FULL; "
                                     "PRAGMA wal_autocheckpoint = 16; PRAGMA journal_size_limit = 0;");
        m_faults = std::make_unique<FaultInjector>(*m_manager, m_disk);
    }

    // Nothing of a change that threw remains, in the file or in memory.
    void checkNothingLeft(const std::vector<std::string>& fileBefore, const Memory& memoryBefore,
                          const std::string& thrown)
    {
        const auto fileAfter = fileTables(database());
        ASSERT_TRUE(fileAfter == fileBefore) << "after \"" << thrown << "\" the file differs:\n  "
                                             << firstDifference(linesOf(fileBefore), linesOf(fileAfter));
        const Memory memoryAfter = memory();
        if (!(memoryAfter == memoryBefore)) {
            const std::string entries =
                firstDifference(memoryLines(memoryBefore.image), memoryLines(memoryAfter.image));
            const bool years = memoryBefore.image.snapshotsByYear == memoryAfter.image.snapshotsByYear;
            FAIL() << "after \"" << thrown << "\" memory differs: " << (entries.empty() ? "" : "\n  " + entries)
                   << (years ? "" : "\n  the year-end snapshots")
                   << (memoryBefore.undoChanges == memoryAfter.undoChanges ? "" : "\n  the undo stack");
        }
    }

    // A refusal is the ledger's when the same change, with nothing armed, is refused again in the same words.
    void confirmRefusal(const Change& change, const std::string& refusal, const std::vector<std::string>& fileBefore,
                        const Memory& memoryBefore)
    {
        SCOPED_TRACE("again with nothing armed");
        const Outcome again = attempt(change);
        ASSERT_FALSE(database().isInTransaction());
        ASSERT_TRUE(again.thrown) << "refused with a failure armed (\"" << refusal << "\"), made without one";
        ASSERT_TRUE(again.refusal && *again.thrown == refusal)
            << "refused with a failure armed: \"" << refusal << "\"\n  without one: \"" << *again.thrown << "\"";
        checkNothingLeft(fileBefore, memoryBefore, *again.thrown);
    }

    // Memory equals the file reopened, and both a recalculation of the same records from the start; the file
    // reopened keeps its rows when recalculated from the start by its own manager; a merged addition placed its
    // entries as additions in place would.
    void checkAfterSuccess(const Change& change, const MemoryImage& before)
    {
        const auto& entries = m_portfolio->transactions();
        for (const auto& entry : entries)
            ASSERT_FALSE(entry->isDirty) << recordText(entry->basic);
        if (change.added.size() > kMostInsertedInPlace) {
            ++(change.added.size() >= kLeastBatched ? m_tally.batched : m_tally.merged);
            checkMergedPlaces(change, before);
            if (::testing::Test::HasFatalFailure())
                return;
        }

        // A copy of the file, which the manager keeps locked: with its write-ahead log checkpointed, the file
        // alone holds everything.
        const QString copy = m_directory + "/Reopened.sqlite3";
        QFile::remove(copy);
        QFile::remove(copy + "-wal");
        QFile::remove(copy + "-shm");
        database().checkpoint(SQLiteDatabase::CheckpointMode::truncate);
        ASSERT_TRUE(QFile::copy(m_file, copy));
        {
            const auto reopened = StoredPortfolioManager::open(m_provider, copy);
            ASSERT_EQ(reopened->portfolios().size(), 1u);
            const auto portfolio = std::dynamic_pointer_cast<StoredPortfolio>(reopened->portfolios().front());
            const StoredPortfolio& stored = *portfolio;
            EXPECT_EQ(stored.name, m_portfolio->name);
            EXPECT_EQ(stored.allowsNegativeBalances, m_portfolio->allowsNegativeBalances);
            EXPECT_EQ(stored.usesCashAccounts, m_portfolio->usesCashAccounts);
            EXPECT_EQ(stored.sharesFactor, m_portfolio->sharesFactor);
            const auto& read = stored.transactions();
            const auto lines = [](const TransactionList& list) {
                std::vector<std::string> made;
                for (const auto& entry : list) {
                    const auto& stored = dynamic_cast<const StoredPortfolioTransaction&>(*entry);
                    made.push_back(recordText(stored.basic) + ", " + valuesText(stored) + ", id " +
                                   (stored.transactionId ? std::to_string(*stored.transactionId) : "none") +
                                   ", sequence " + std::to_string(stored.dateSequence));
                }
                return made;
            };
            bool same = read.size() == entries.size();
            for (std::size_t i = 0; same && i < read.size(); ++i) {
                const auto& in = dynamic_cast<const StoredPortfolioTransaction&>(*entries[i]);
                const auto& back = dynamic_cast<const StoredPortfolioTransaction&>(*read[i]);
                same = back.basic == in.basic && back.cashNet == in.cashNet && back.sharesNet == in.sharesNet &&
                       back.costBasePrior == in.costBasePrior && back.transactionId == in.transactionId &&
                       back.dateSequence == in.dateSequence;
            }
            if (!same)
                FAIL() << "the entries differ from the file's: " << firstDifference(lines(entries), lines(read));
            ASSERT_TRUE(everyYear(stored.snapshotsByYear) == everyYear(m_portfolio->snapshotsByYear))
                << "the year-end snapshots differ from the file's: "
                << firstDifference(yearLines(everyYear(m_portfolio->snapshotsByYear)),
                                   yearLines(everyYear(stored.snapshotsByYear)));

            // Recalculated from the start by the manager that reopened it, the file keeps what it holds.
            const auto rows = fileTables(reopened->database(), false);
            const auto years = stored.snapshotsByYear;
            PortfolioManager::TransactionSet changed;
            ASSERT_NO_THROW(changed = reopened->recalculateTransactions(0, portfolio));
            EXPECT_TRUE(changed.empty()) << changed.size() << " entries of the reopened file changed, such as "
                                         << recordText((*changed.begin())->basic);
            const auto rowsAfter = fileTables(reopened->database(), false);
            ASSERT_TRUE(rowsAfter == rows) << "a recalculation of the reopened file from the start changes it:\n  "
                                           << firstDifference(linesOf(rows), linesOf(rowsAfter));
            // The years without entries that loading filled in from the year tables are left out again.
            ASSERT_TRUE(everyYear(stored.snapshotsByYear) == everyYear(years))
                << "a recalculation of the reopened file from the start changes its year-end snapshots: "
                << firstDifference(yearLines(everyYear(years)), yearLines(everyYear(stored.snapshotsByYear)));
        }
        QFile::remove(copy);

        // The same records recalculated from the start, in memory.
        const auto fresh = std::make_shared<PortfolioManager>(m_provider);
        const auto portfolio = fresh->createPortfolio(currencyCoded("USD"));
        portfolio->allowsNegativeBalances = m_portfolio->allowsNegativeBalances;
        portfolio->usesCashAccounts = m_portfolio->usesCashAccounts;
        TransactionList recalculated;
        for (const auto& entry : entries)
            recalculated.push_back(fresh->recordedTransactionType()(entry->basic, portfolio, true));
        portfolio->setTransactions(recalculated);
        ASSERT_NO_THROW(fresh->recalculateTransactions(0, portfolio));
        for (std::size_t i = 0; i < entries.size(); ++i) {
            const auto& in = *entries[i];
            const auto& again = *recalculated[i];
            ASSERT_TRUE(again.basic == in.basic && again.cashNet == in.cashNet && again.sharesNet == in.sharesNet &&
                        again.costBasePrior == in.costBasePrior)
                << "entry " << i << " in memory: " << recordText(in.basic) << ", " << valuesText(in)
                << "\n  recalculated: " << recordText(again.basic) << ", " << valuesText(again);
        }
        ASSERT_TRUE(everyYear(portfolio->snapshotsByYear) == everyYear(m_portfolio->snapshotsByYear))
            << "the year-end snapshots differ from a recalculation's: "
            << firstDifference(yearLines(everyYear(portfolio->snapshotsByYear)),
                               yearLines(everyYear(m_portfolio->snapshotsByYear)));
    }

    // The entries of an addition merged into the ledger stand where the same records, added in runs of at most
    // kMostInsertedInPlace to the ledger as it was, are inserted in place: each after the entries of its
    // settlement date, records of one date in the order given.
    void checkMergedPlaces(const Change& change, const MemoryImage& before)
    {
        const auto placing = std::make_shared<PlacingManager>(m_provider);
        const auto portfolio = placing->createPortfolio(currencyCoded("USD"));
        std::map<const PortfolioTransaction*, std::string> names;
        TransactionList ledger;
        for (std::size_t i = 0; i < before.entries.size(); ++i) {
            ledger.push_back(placing->recordedTransactionType()(before.entries[i].basic, portfolio, false));
            names.emplace(ledger.back().get(), "entry " + std::to_string(i));
        }
        portfolio->setTransactions(std::move(ledger));
        const auto& records = change.added;
        for (std::size_t first = 0; first < records.size();) {
            const std::size_t count =
                std::min<std::size_t>(uniform(1, int(kMostInsertedInPlace)), records.size() - first);
            const auto placed = placing->addTransactions(
                {records.begin() + std::ptrdiff_t(first), records.begin() + std::ptrdiff_t(first + count)}, portfolio,
                nullptr);
            for (std::size_t k = 0; k < placed.size(); ++k)
                names.emplace(placed[k].get(), "record " + std::to_string(first + k));
            first += count;
        }
        std::vector<std::string> expected;
        for (const auto& entry : portfolio->transactions())
            expected.push_back(names.at(entry.get()));

        std::map<const PortfolioTransaction*, std::string> ours;
        for (std::size_t i = 0; i < before.entries.size(); ++i)
            ours.emplace(before.entries[i].identity, "entry " + std::to_string(i));
        for (std::size_t k = 0; k < m_added.size(); ++k)
            ours.emplace(m_added[k].get(), "record " + std::to_string(k));
        std::vector<std::string> actual;
        for (const auto& entry : m_portfolio->transactions()) {
            const auto found = ours.find(entry.get());
            actual.push_back(found != ours.end() ? found->second : "an unknown entry");
        }
        const auto differ = std::mismatch(expected.begin(), expected.end(), actual.begin(), actual.end());
        if (differ.first == expected.end() && differ.second == actual.end())
            return;
        const auto at = static_cast<std::size_t>(differ.first - expected.begin());
        const auto described = [at](const std::vector<std::string>& names, const TransactionList& ledger) {
            return at < names.size() ? names[at] + " (" + recordText(ledger[at]->basic) + ")" : "nothing";
        };
        FAIL() << "the merged entries stand elsewhere than entries inserted in place: at " << at << " of "
               << expected.size() << " inserted in place " << described(expected, portfolio->transactions())
               << "\n  merged " << described(actual, m_portfolio->transactions());
    }

    // --- Random changes -----------------------------------------------------------------------------------

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(int percent) { return uniform(1, 100) <= percent; }
    template <typename T> const T& pick(const std::vector<T>& items)
    {
        return items[uniform(0, int(items.size()) - 1)];
    }

    // A whole number of minor units of the currency (of yen, hundreds) between the bounds, given in hundredths.
    Decimal money(const Currency& currency, int low, int high)
    {
        const Decimal hundredths = Decimal(uniform(low, high)) / Decimal(100);
        return currency.minorUnits == 0 ? hundredths * Decimal(100) : hundredths;
    }
    // The amount in the primary currency, at a fixed rate.
    Decimal inDollars(const Currency& currency, const Decimal& amount) const
    {
        static const std::map<QString, Decimal> rates = {{"USD", Decimal(1)},
                                                         {"CAD", Decimal::fromString("0.75")},
                                                         {"EUR", Decimal::fromString("1.1")},
                                                         {"JPY", Decimal::fromString("0.009")}};
        return (amount * rates.at(currency.code)).rounded(2, Decimal::RoundingMode::plain);
    }
    Decimal shares()
    {
        if (chance(70))
            return Decimal(uniform(1, 60));
        // Finer quantities make the portfolio's share factor grow.
        return chance(70) ? Decimal(uniform(1, 300)) / Decimal(10) : Decimal(uniform(1, 3000)) / Decimal(1000);
    }

    SQLiteDatabase& database() { return m_manager->database(); }
    const TransactionList& entries() const { return m_portfolio->transactions(); }

    // The holdings after the last entry.
    PortfolioSnapshot holdings() const
    {
        const auto& entries = m_portfolio->transactions();
        return m_manager->snapshotBeforeIndex(static_cast<std::ptrdiff_t>(entries.size()), m_portfolio);
    }

    Date lastSettlement() const
    {
        return entries().empty() ? utcDay(2019, 11, 20) : entries().back()->settlementDate();
    }

    // Mostly after every entry (which the holdings at the end fit), sometimes among them, on the date of one.
    Date nextDate()
    {
        const Date last = lastSettlement();
        if (!entries().empty() && chance(25)) {
            if (chance(40))
                return pick(entries())->settlementDate();
            const Date first = entries().front()->settlementDate();
            const double span = last.secondsSince1970 - first.secondsSince1970 + 30 * 86400.0;
            return Date(first.secondsSince1970 - 30 * 86400.0 +
                        std::floor(span / 86400.0 * uniform(0, 1000) / 1000.0) * 86400.0);
        }
        return last.addingSeconds(86400.0 * uniform(0, 45));
    }

    BasicTransaction recordOf(Kind kind, Date settled)
    {
        BasicTransaction record{std::move(kind), settled, settled, std::nullopt};
        if (chance(30))
            record.tradeDate = settled.addingSeconds(-86400.0 * uniform(1, 3));
        else if (chance(2))
            record.tradeDate = settled.addingSeconds(86400.0); // settles before it trades: refused
        if (chance(20))
            record.note = QStringLiteral("note %1").arg(uniform(1, 99));
        return record;
    }

    std::shared_ptr<EquityInfo> heldEquity(const PortfolioSnapshot& held)
    {
        std::vector<std::shared_ptr<EquityInfo>> candidates;
        for (const auto& equity : m_equities)
            if (held.equitySnapshot(equity).sharesHeld > Decimal())
                candidates.push_back(equity);
        return candidates.empty() ? nullptr : pick(candidates);
    }

    Kind buyOf(const std::shared_ptr<EquityInfo>& equity, const Currency& currency, const Decimal& count)
    {
        const Decimal paid =
            (count * money(currency, 500, 20000)).rounded(int(currency.minorUnits), Decimal::RoundingMode::plain);
        return Kind::Trade{equity, CurrencyAmount{currency, paid}, inDollars(currency, paid), count};
    }

    Kind saleOf(const std::shared_ptr<EquityInfo>& equity, const Currency& currency, const Decimal& count)
    {
        const Decimal zero;
        const Decimal proceeds =
            (count * money(currency, 500, 20000)).rounded(int(currency.minorUnits), Decimal::RoundingMode::plain);
        return Kind::Trade{equity, CurrencyAmount{currency, zero - proceeds}, zero - inDollars(currency, proceeds),
                           zero - count};
    }

    // A record of a random kind that the holdings mostly allow.
    Kind randomKind(const PortfolioSnapshot& held)
    {
        const Currency currency = pick(m_currencies);
        const Decimal cash = held.currencySnapshot(currency).cashOnHand;
        const auto equity = heldEquity(held);
        const auto amount = [&](Decimal value) { return CurrencyAmount{currency, value}; };
        const Decimal zero;
        switch (uniform(0, 15)) {
        case 0:
        case 1:
            return Kind::transfer(amount(money(currency, 50000, 2000000)));
        case 2:
            if (cash > Decimal(10))
                return Kind::transfer(
                    amount(zero - (cash * Decimal(uniform(1, 60)) / Decimal(100))
                                      .rounded(int(currency.minorUnits), Decimal::RoundingMode::down)));
            if (chance(30)) // finer than the currency's minor units: refused
                return Kind::transfer(amount(Decimal(uniform(1, 9)) / Decimal(1000)));
            return Kind::transfer(amount(money(currency, 1000, 90000)));
        case 3:
        case 4:
        case 5:
            return buyOf(pick(m_equities), currency, shares());
        case 6:
        case 7: {
            if (!equity)
                return Kind::cashAdjustment(amount(money(currency, -500, 500)));
            const Decimal holding = held.equitySnapshot(equity).sharesHeld;
            return saleOf(equity, currency, chance(30) ? holding : std::min(holding, shares()));
        }
        case 8:
        case 9: {
            if (!equity) {
                if (chance(50)) // a zero holding split 0-for-0: refused
                    return Kind::Split{pick(m_equities), zero, zero};
                return Kind::cashAdjustment(amount(money(currency, -500, 500)));
            }
            const Decimal prior = held.equitySnapshot(equity).sharesHeld;
            static const std::vector<std::pair<int, int>> ratios = {{2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 10}};
            const auto [net, before] = pick(ratios);
            return Kind::Split{equity, prior, prior * Decimal(net) / Decimal(before)};
        }
        case 10: {
            const auto on = equity ? equity : pick(m_equities);
            const Decimal paid = money(currency, 100, 50000);
            std::optional<Decimal> shareCount;
            if (chance(50))
                shareCount = held.equitySnapshot(on).sharesHeld;
            return Kind::Yield{YieldType::dividend, on, shareCount, amount(paid), inDollars(currency, paid)};
        }
        case 11: {
            const auto on = equity ? equity : pick(m_equities);
            static const std::vector<YieldType> types = {YieldType::capitalGainsDividend,
                                                         YieldType::reinvestedDistribution, YieldType::returnOfCapital};
            const Decimal paid = money(currency, 100, 30000);
            return Kind::Yield{pick(types), on, std::nullopt, amount(paid), inDollars(currency, paid)};
        }
        case 12:
        case 13: {
            if (equity && chance(50)) { // shares that leave, with a cost base stated or not
                const Decimal out = std::min(held.equitySnapshot(equity).sharesHeld, shares());
                const std::vector<std::optional<Decimal>> stated = {std::nullopt, Decimal(300), Decimal()};
                return Kind::JournaledShares{equity, zero - out, pick(stated)};
            }
            std::optional<Decimal> costBase;
            if (!chance(20))
                costBase = Decimal(uniform(0, 400000)) / Decimal(100);
            return Kind::JournaledShares{pick(m_equities), shares(), costBase};
        }
        default:
            return Kind::cashAdjustment(amount(money(currency, -2000, 5000)));
        }
    }

    // The records of an addition of many: most fit wherever they land, a few the ledger refuses. Among the
    // entries (mostly on their dates) go deposits, dividends that state no share count and purchases, paid for by
    // a deposit just before, of equities that no later entry names; after the last entry, day by day, every kind
    // that the holdings by then allow.
    std::vector<BasicTransaction> manyRecords(std::size_t count)
    {
        const auto& ledger = entries();
        const bool cashAccounts = m_portfolio->usesCashAccounts;
        // When each equity is last named, and the holdings at the end.
        std::map<QString, Date> lastNamed;
        for (const auto& entry : ledger)
            if (const auto equity = entry->basic.kind.equity())
                lastNamed[equity->id()] = entry->settlementDate();
        const PortfolioSnapshot held = holdings();
        std::map<QString, Decimal> shares;
        for (const auto& [equity, holding] : held.equitySnapshots())
            shares[equity->id()] = holding.sharesHeld;
        std::map<QString, Decimal> cash;
        for (const auto& [currency, snapshot] : held.currencySnapshots())
            cash[currency.code] = snapshot.cashOnHand;

        std::vector<std::vector<BasicTransaction>> units; // kept together, in their order
        const auto deposit = [&](const Currency& currency, const Decimal& amount, Date settled) {
            cash[currency.code] += amount;
            return BasicTransaction{cashAccounts ? Kind::transfer(CurrencyAmount{currency, amount})
                                                 : Kind::cashAdjustment(CurrencyAmount{currency, amount}),
                                    settled, settled, std::nullopt};
        };
        const auto purchase = [&](const std::shared_ptr<EquityInfo>& equity, const Currency& currency, Date settled) {
            BasicTransaction buy = recordOf(buyOf(equity, currency, this->shares()), settled);
            if (buy.settlementDate < buy.tradeDate)
                buy.tradeDate = buy.settlementDate;
            const auto& trade = *buy.kind.trade();
            shares[equity->id()] += trade.sharesAdded;
            std::vector<BasicTransaction> unit;
            if (cashAccounts)
                unit.push_back(deposit(currency, trade.cashDisposed.amount, settled));
            cash[currency.code] -= cashAccounts ? trade.cashDisposed.amount : Decimal();
            unit.push_back(std::move(buy));
            return unit;
        };

        std::size_t made = 0;
        // Among the entries.
        const std::size_t among = ledger.empty() ? 0 : std::size_t(uniform(0, int(count / 2)));
        for (int tries = 0; made < among && tries < 4 * int(count); ++tries) {
            const Date settled = chance(70) ? pick(ledger)->settlementDate() : nextDate();
            if (lastSettlement() < settled)
                continue;
            const Currency currency = pick(m_currencies);
            switch (uniform(0, 3)) {
            case 0:
                units.push_back({deposit(currency, money(currency, 100, 90000), settled)});
                break;
            case 1: {
                const auto on = pick(m_equities);
                const Decimal paid = money(currency, 100, 30000);
                cash[currency.code] += paid;
                units.push_back(
                    {BasicTransaction{Kind::Yield{YieldType::dividend, on, std::nullopt, CurrencyAmount{currency, paid},
                                                  inDollars(currency, paid)},
                                      settled, settled, std::nullopt}});
                break;
            }
            default: {
                std::vector<std::shared_ptr<EquityInfo>> unnamed;
                for (const auto& equity : m_equities)
                    if (const auto named = lastNamed.find(equity->id());
                        named == lastNamed.end() || named->second < settled)
                        unnamed.push_back(equity);
                if (unnamed.empty())
                    continue;
                units.push_back(purchase(pick(unnamed), currency, settled));
                break;
            }
            }
            made += units.back().size();
        }
        std::shuffle(units.begin(), units.end(), m_random);

        // After the last entry, one date each.
        Date settled = lastSettlement();
        while (made < count) {
            settled = settled.addingSeconds(86400.0 * uniform(1, 3));
            const Currency currency = pick(m_currencies);
            std::vector<std::shared_ptr<EquityInfo>> holding;
            for (const auto& equity : m_equities)
                if (shares[equity->id()] > Decimal())
                    holding.push_back(equity);
            const auto owned = holding.empty() ? nullptr : pick(holding);
            switch (owned ? uniform(0, 5) : uniform(0, 1)) {
            case 0:
                units.push_back({deposit(currency, money(currency, 1000, 900000), settled)});
                break;
            case 1:
                units.push_back(purchase(pick(m_equities), currency, settled));
                break;
            case 2: {
                const Decimal sold = chance(30) ? shares[owned->id()] : std::min(shares[owned->id()], this->shares());
                BasicTransaction sale{saleOf(owned, currency, sold), settled, settled, std::nullopt};
                shares[owned->id()] -= sold;
                if (cashAccounts)
                    cash[currency.code] -= sale.kind.trade()->cashDisposed.amount;
                units.push_back({std::move(sale)});
                break;
            }
            case 3: {
                const Decimal prior = shares[owned->id()];
                shares[owned->id()] = prior * Decimal(3) / Decimal(2);
                units.push_back(
                    {BasicTransaction{Kind::Split{owned, prior, shares[owned->id()]}, settled, settled, std::nullopt}});
                break;
            }
            case 4: {
                const Decimal paid = money(currency, 100, 50000);
                cash[currency.code] += paid;
                units.push_back(
                    {BasicTransaction{Kind::Yield{YieldType::dividend, owned, shares[owned->id()],
                                                  CurrencyAmount{currency, paid}, inDollars(currency, paid)},
                                      settled, settled, std::nullopt}});
                break;
            }
            default:
                if (cashAccounts && cash[currency.code] > Decimal(10)) {
                    const Decimal out = (cash[currency.code] / Decimal(uniform(2, 5)))
                                            .rounded(int(currency.minorUnits), Decimal::RoundingMode::down);
                    units.push_back({deposit(currency, Decimal() - out, settled)});
                } else {
                    units.push_back({deposit(currency, money(currency, 100, 5000), settled)});
                }
            }
            made += units.back().size();
        }

        std::vector<BasicTransaction> records;
        for (auto& unit : units)
            for (auto& record : unit)
                records.push_back(std::move(record));
        if (chance(10)) { // one that the ledger refuses, unless negative balances are allowed
            const auto equity = pick(m_equities);
            records.insert(records.begin() + uniform(0, int(records.size())),
                           BasicTransaction{saleOf(equity, currencyCoded("USD"), shares[equity->id()] + Decimal(1)),
                                            settled, settled, std::nullopt});
        }
        return records;
    }

    std::string labelOf(const std::string& what, const std::vector<BasicTransaction>& records)
    {
        std::string label = what;
        if (records.size() > kMostInsertedInPlace)
            return label + " of " + std::to_string(records.size()) + " records";
        for (const auto& record : records)
            label += "\n    " + recordText(record);
        return label;
    }

    std::string entryLabel(const std::shared_ptr<PortfolioTransaction>& entry) const
    {
        const auto position = PortfolioManager::ledgerIndex(entry, *m_portfolio);
        return "#" + (position ? std::to_string(*position) : std::string("?")) + " " + recordText(entry->basic);
    }

    Change addition(const std::string& what, std::vector<BasicTransaction> records, bool import)
    {
        Change change{labelOf(what, records), {}, records};
        if (import)
            change.run = [this, records] {
                m_added.clear();
                std::optional<std::size_t> refused;
                m_added = m_manager->addTransactionsNamingRefusal(records, m_portfolio, nullptr, refused);
            };
        else
            change.run = [this, records] {
                m_added.clear();
                m_added = m_manager->addTransactions(records, m_portfolio, &m_undo);
                m_undo.setActionName("Add Transaction");
            };
        return change;
    }

    Change nextChange()
    {
        const PortfolioSnapshot held = holdings();
        const auto& ledger = entries();
        const int choice = uniform(0, 99);
        if (choice < 8 && m_undo.canUndo())
            return {"undo " + m_undo.undoActionName().toStdString(), [this] { m_undo.undo(); }, {}};
        if (choice < 12 && m_undo.canRedo())
            return {"redo " + m_undo.redoActionName().toStdString(), [this] { m_undo.redo(); }, {}};
        if (choice < 16) {
            // Revise an entry that holds shares into a purchase of a new equity in a quantity finer than the share
            // factor allows: the change grows the factor, adds the equity's row and rewrites the entry.
            TransactionList holders;
            for (const auto& entry : ledger)
                if (entry->sharesNet && !entry->sharesNet->isZero())
                    holders.push_back(entry);
            if (!holders.empty()) {
                const auto subject = pick(holders);
                const auto equity = m_provider->equityInfo(QStringLiteral("NEW%1").arg(m_equities.size()));
                m_equities.push_back(equity);
                const Decimal finer = Decimal(uniform(1, 9)) / (m_portfolio->sharesFactor * Decimal(10));
                const Decimal paid = Decimal(uniform(100, 5000)) / Decimal(100);
                std::vector<BasicTransaction> target{
                    recordOf(Kind::Trade{equity, CurrencyAmount{currencyCoded("USD"), paid}, paid, finer},
                             subject->settlementDate())};
                return {labelOf("revise " + entryLabel(subject) + " into", target),
                        [this, subject, target] {
                            m_manager->reviseTransactions({subject}, target, std::nullopt, m_portfolio, &m_undo);
                            m_undo.setActionName("Modify Transaction");
                        },
                        {}};
            }
        }
        if (choice < 30 && !ledger.empty()) {
            // Revise one entry into any kind, or, now and then, two at once (a bulk revision of date and note).
            if (ledger.size() >= 2 && chance(20)) {
                TransactionList subjects{pick(ledger), pick(ledger)};
                if (subjects[0] == subjects[1])
                    subjects.pop_back();
                std::vector<BasicTransaction> targets;
                const Date moved = nextDate();
                for (const auto& subject : subjects) {
                    BasicTransaction target = subject->basic;
                    target.note = QStringLiteral("bulk");
                    if (chance(50))
                        target.tradeDate = target.settlementDate = moved;
                    targets.push_back(std::move(target));
                }
                std::string label = "revise";
                for (const auto& subject : subjects)
                    label += " " + entryLabel(subject);
                return {labelOf(label + " into", targets),
                        [this, subjects, targets] {
                            m_manager->reviseTransactions(subjects, targets, std::nullopt, m_portfolio, &m_undo);
                            m_undo.setActionName("Modify Transactions");
                        },
                        {}};
            }
            const auto subject = pick(ledger);
            const Date settled = chance(70) ? subject->settlementDate() : nextDate();
            std::vector<BasicTransaction> target{recordOf(randomKind(held), settled)};
            return {labelOf("revise " + entryLabel(subject) + " into", target),
                    [this, subject, target] {
                        m_manager->reviseTransactions({subject}, target, std::nullopt, m_portfolio, &m_undo);
                        m_undo.setActionName("Modify Transaction");
                    },
                    {}};
        }
        if (choice < 42 && !ledger.empty()) {
            TransactionList deleted{pick(ledger)};
            if (chance(30) && ledger.size() >= 2)
                deleted.push_back(pick(ledger));
            if (deleted.size() == 2 && deleted[0] == deleted[1])
                deleted.pop_back();
            std::string label = "delete";
            for (const auto& entry : deleted)
                label += " " + entryLabel(entry);
            return {label,
                    [this, deleted] {
                        m_manager->deleteTransactions(deleted, m_portfolio, &m_undo);
                        m_undo.setActionName("Delete Transactions");
                    },
                    {}};
        }
        if (choice < 46 && ledger.size() >= 2) {
            // Reorder two entries of one settlement date.
            for (std::size_t i = ledger.size() - 1; i > 0; --i)
                if (ledger[i]->settlementDate() == ledger[i - 1]->settlementDate()) {
                    const auto subject = ledger[i];
                    const auto anchor = ledger[i - 1];
                    return {"move " + entryLabel(subject) + " before " + entryLabel(anchor),
                            [this, subject, anchor] {
                                m_manager->moveTransactions({subject}, {anchor}, m_portfolio, &m_undo);
                                m_undo.setActionName("Move Transaction");
                            },
                            {}};
                }
        }
        if (choice < 48) // adding nothing is a change that touches nothing
            return {"add nothing", [this] { m_manager->addTransactions({}, m_portfolio, &m_undo); }, {}};
        if (choice < 62) // more than are inserted in place, now and then enough for one batch
            return addition(
                "add many",
                manyRecords(chance(5) ? kLeastBatched + std::size_t(uniform(0, 50)) : std::size_t(uniform(17, 60))),
                chance(30));

        const bool many = choice >= 80;
        std::vector<BasicTransaction> records;
        for (int k = many ? uniform(2, 5) : 1; k > 0; --k)
            records.push_back(recordOf(randomKind(held), nextDate()));
        return addition(many ? "add a few" : "add", std::move(records), choice >= 92);
    }

    const uint64_t m_seed;
    std::mt19937_64 m_random;
    const QString m_directory;
    const Shape m_shape;
    FailingDisk& m_disk;
    QString m_file; // the database the manager works on: the first, or the last saved one reopened
    std::shared_ptr<QuoteProvider> m_provider = std::make_shared<QuoteProvider>();
    LedgerGenerator::Ledger m_opening;
    std::vector<std::shared_ptr<EquityInfo>> m_equities; // the provider holds them weakly
    std::vector<Currency> m_currencies;
    UndoManager m_undo;
    std::shared_ptr<StoredPortfolioManager> m_manager;
    const std::string m_freshSettings; // of the connection the manager opened
    std::shared_ptr<StoredPortfolio> m_portfolio;
    std::unique_ptr<FaultInjector> m_faults;
    TransactionList m_added; // by the last addition
    Tally m_tally;
};

class StoredChangesDifferentialTest : public ::testing::TestWithParam<int> {};

TEST_P(StoredChangesDifferentialTest,
       EveryFailedChangeLeavesFileAndMemoryAsTheyWereAndEverySuccessAgreesWithARecalculation)
{
    const Shape shape = environmentNumber("QUORVEL_STORED_CHANGES_LONG", 0) != 0 ? kLongShape : kShortShape;
    const int64_t sequences = environmentNumber("QUORVEL_STORED_CHANGES_SEQUENCES", shape.sequences);
    const auto firstSeed = static_cast<uint64_t>(environmentNumber("QUORVEL_STORED_CHANGES_SEED", 1));
    FailingDisk disk; // before any database opens, so that every one goes through it
    Sequence::Tally total;
    int ran = 0;
    for (int64_t index = GetParam(); index < sequences && !HasFailure(); index += kShards) {
        const uint64_t seed = firstSeed + static_cast<uint64_t>(index);
        SCOPED_TRACE("seed " + std::to_string(seed));
        QTemporaryDir directory;
        ASSERT_TRUE(directory.isValid());
        Sequence sequence(seed, directory.path(), shape, disk);
        sequence.run();
        total.add(sequence.tally());
        ++ran;
    }
    std::cout << ran << " sequences: " << total.succeeded << " changes made (" << total.merged << " merged, "
              << total.batched << " batched), " << total.refused << " refused; attempts failed and rolled back by";
    for (std::size_t k = 0; k < kFaults; ++k)
        std::cout << (k == 0 ? " " : ", ") << faultName(static_cast<Fault>(k)) << " " << total.failedAttempts[k];
    std::cout << "; " << total.saved << " saves (" << total.reopened << " reopened), compactions failed by";
    for (std::size_t k = 0; k < kFaults; ++k)
        if (isDiskFault(static_cast<Fault>(k)))
            std::cout << (k == 0 ? " " : ", ") << faultName(static_cast<Fault>(k)) << " " << total.failedSaves[k];
    std::cout << "; failures SQLite passed over:";
    for (std::size_t k = 0; k < kFaults; ++k)
        if (total.passedOver[k] > 0)
            std::cout << " " << faultName(static_cast<Fault>(k)) << " " << total.passedOver[k];
    std::cout << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Shards, StoredChangesDifferentialTest, ::testing::Range(0, kShards));

} // namespace
