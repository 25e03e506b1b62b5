// Seeded random sequences of stored ledger changes (additions of one or many entries, imports, revisions into
// any kind, deletions, moves, undo and redo), each attempted with a failure injected at statement N = 1, 2, …
// until it succeeds, in one of the ways SQLite fails: an error before the statement, RAISE(ROLLBACK) (after
// which SQLite has rolled the transaction back by itself), RAISE(ABORT), RAISE(FAIL), or a failing commit.
//
// After a failed attempt the file holds exactly the rows it held before (every column of every table, row ids
// included) and the portfolio in memory is exactly as it was (entries by identity, records, computed values,
// row ids, sequence numbers, dirty marks, share factor, year-end snapshots), with nothing registered for undo;
// so memory still equals the file reopened, as it did before the attempt. After every success the file is
// reopened (a copy of it, its write-ahead log checkpointed into it, since the manager keeps it locked) and
// compared with memory, and both with a recalculation of the same records from the start.
//
// QUORVEL_STORED_CHANGES_SEQUENCES sets how many sequences run (300 by default, spread over the shards below so
// that ctest can run them side by side) and QUORVEL_STORED_CHANGES_SEED the seed of the first; sequence i has
// the seed first + i, which every failure message names. One seed alone: SEQUENCES=1 SEED=<seed>.

#include "StoredChangesTestSupport.h"

#include "PortfolioManager.h"
#include "SQLiteError.h"
#include "UndoManager.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QDir>
#include <QFile>

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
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
constexpr int kDefaultSequences = 300;
constexpr int kSteps = 9;
constexpr const char* kInjected = "injected failure";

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

// Every row of every table of the file, every column (as SQLite quotes it, so that 1 and 1.0 differ) and the
// row id included: one line per row, one text per table, made by SQLite itself.
std::vector<std::string> fileTables(SQLiteDatabase& database)
{
    static const std::vector<std::pair<QString, QStringList>> tables = {
        {"portfolios", {"name", "dateCreated", "primaryCurrency", "sharesFactor", "settings"}},
        {"equities", {"portfolioId", "equityIdentifier"}},
        {"equitiesByYear", {"portfolioId", "year", "equityId", "shareUnitsHeld", "costBase", "grossCapitalGain"}},
        {"cashByYear", {"portfolioId", "year", "currency", "cashOnHand", "netDeposited"}},
        {"transactions",
         {"portfolioId", "type", "tradeDate", "settlementDate", "sequence", "currency", "cashAdded", "cashNet",
          "equityId", "shareUnitsAdded", "shareUnitsNet", "equivalentCashAdded", "costBasePrior", "note"}},
    };
    static const std::vector<QString> queries = [] {
        std::vector<QString> made;
        // Table and column names come from the fixed list above.
        for (const auto& [table, columns] : tables)
            made.push_back("SELECT group_concat(line, char(10)) AS lines FROM (SELECT '" + table +
                           " ' || rowid || ' ' || quote(" + columns.join(") || ' ' || quote(") + ") AS line FROM " +
                           table + " ORDER BY rowid)");
        return made;
    }();
    std::vector<std::string> texts;
    for (const auto& query : queries) {
        auto result = database.executeQuery(query);
        texts.push_back(result.next() ? result.textForColumn("lines").value_or("").toStdString() : "");
    }
    return texts;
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
            return "expected " + expected[i] + "\n  but found " + actual[i];
    }
    return {};
}

// The ways a statement or the commit of a change fails.
enum class Fault { beforeStatement, raiseRollback, raiseAbort, raiseFail, failingCommit };

const char* faultName(Fault fault)
{
    switch (fault) {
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

// Fails the statements of the manager's ledger changes. The RAISE kinds come from temporary triggers on every
// table a change writes, which fire while temp.fault is armed: armed from statement N on, they fail the first
// statement from there that writes a row, once. A failing commit comes from a row that breaks a foreign key
// whose check is deferred to the commit.
class FaultInjector {
public:
    explicit FaultInjector(StoredPortfolioManager& manager) : m_manager(manager)
    {
        QString sql = "CREATE TEMP TABLE fault (armed INTEGER NOT NULL, kind INTEGER NOT NULL);"
                      "INSERT INTO temp.fault VALUES (0, 0);";
        for (const char* table : {"portfolios", "equities", "equitiesByYear", "cashByYear", "transactions"})
            for (const char* event : {"INSERT", "UPDATE", "DELETE"})
                sql += QStringLiteral("CREATE TEMP TRIGGER fail%1%2 BEFORE %1 ON main.%2 "
                                      "WHEN (SELECT armed FROM temp.fault) BEGIN SELECT CASE (SELECT kind FROM "
                                      "temp.fault) WHEN 1 THEN RAISE(ROLLBACK, '%3') WHEN 2 THEN RAISE(ABORT, '%3') "
                                      "ELSE RAISE(FAIL, '%3') END; END;")
                           .arg(QString::fromLatin1(event), QString::fromLatin1(table), QString::fromLatin1(kInjected));
        database().executeStatements(sql);
    }

    SQLiteDatabase& database() { return m_manager.database(); }

    // From now on the change fails at statement `at` (1 for the first) in the way given.
    void arm(Fault fault, int at)
    {
        m_fault = fault;
        m_at = at;
        m_seen = 0;
        m_fired = false;
        m_armed = false;
        m_manager.setStatementInterceptor([this](const QString&) { beforeStatement(); });
    }

    // Whether the attempt met the failure, given what it threw (the last statement may have been the one).
    bool fired(const std::optional<std::string>& thrown) const
    {
        return m_fired || (thrown && thrown->find(kInjected) != std::string::npos);
    }
    int statementsSeen() const { return m_seen; }

    void disarm()
    {
        m_manager.setStatementInterceptor(nullptr);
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
        }
    }

    StoredPortfolioManager& m_manager;
    Fault m_fault = Fault::beforeStatement;
    int m_at = 0;
    int m_seen = 0;
    bool m_fired = false;
    bool m_armed = false;
};

// One portfolio's stored ledger driven through a sequence of random changes.
class Sequence {
public:
    Sequence(uint64_t seed, const QString& directory)
        : m_seed(seed), m_random(seed), m_directory(directory),
          m_manager(StoredPortfolioManager::open(m_provider, directory + "/LocalPortfolios.sqlite3"))
    {
        for (const char* id : {"XYZ", "ABC", "QQQ"})
            m_equities.push_back(m_provider->equityInfo(QString::fromLatin1(id)));
        m_portfolio = std::dynamic_pointer_cast<StoredPortfolio>(m_manager->createPortfolio(currencyCoded("USD")));
        m_portfolio->name = "Differential";
        m_portfolio->allowsNegativeBalances = chance(15);
        m_portfolio->usesCashAccounts = !chance(10);
        m_manager->updatePortfolio(m_portfolio);
        m_undo.setGroupsByEvent(false);
        // What a power cut leaves is not what this test looks at: commits need not wait for the disk.
        database().executeStatements("PRAGMA synchronous = OFF;");
        m_faults = std::make_unique<FaultInjector>(*m_manager);
    }

    // Runs `steps` changes; stops at the first fault found, which the test reports.
    void run(int steps)
    {
        for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step)
            runStep(step);
    }

    struct Tally {
        int succeeded = 0;
        int refused = 0;
        std::array<int, 5> failedAttempts{}; // by Fault
    };
    const Tally& tally() const { return m_tally; }

private:
    struct Change {
        std::string label;
        std::function<void()> run;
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

    void runStep(int step)
    {
        const Change change = nextChange();
        const auto fault = static_cast<Fault>(uniform(0, 4));
        const Memory memoryBefore = memory();
        const auto fileBefore = fileTables(database());

        for (int at = 1;; ++at) {
            SCOPED_TRACE("seed " + std::to_string(m_seed) + ", step " + std::to_string(step) + ": " + change.label +
                         "; " + faultName(fault) + " at statement " + std::to_string(at));
            ASSERT_LT(at, 5000) << "the change never succeeded";
            m_faults->arm(fault, at);
            std::optional<std::string> thrown;
            try {
                change.run();
            } catch (const std::exception& error) {
                thrown = error.what();
            }
            const bool fired = m_faults->fired(thrown);
            m_faults->disarm();
            ASSERT_FALSE(database().isInTransaction());

            if (!thrown) {
                ASSERT_FALSE(fired) << "a failure at statement " << at << " of " << m_faults->statementsSeen()
                                    << " went unnoticed";
                ++m_tally.succeeded;
                checkAfterSuccess();
                return;
            }
            // Refused, or failed: either way nothing of the change may remain.
            const auto fileAfter = fileTables(database());
            ASSERT_TRUE(fileAfter == fileBefore) << "after \"" << *thrown << "\" the file differs:\n  "
                                                 << firstDifference(linesOf(fileBefore), linesOf(fileAfter));
            const Memory memoryAfter = memory();
            if (!(memoryAfter == memoryBefore)) {
                const std::string entries =
                    firstDifference(memoryLines(memoryBefore.image), memoryLines(memoryAfter.image));
                const bool years = memoryBefore.image.snapshotsByYear == memoryAfter.image.snapshotsByYear;
                FAIL() << "after \"" << *thrown << "\" memory differs: " << (entries.empty() ? "" : "\n  " + entries)
                       << (years ? "" : "\n  the year-end snapshots")
                       << (memoryBefore.undoChanges == memoryAfter.undoChanges ? "" : "\n  the undo stack");
            }
            if (!fired) {
                ++m_tally.refused; // the ledger's own refusal: the same at every statement
                return;
            }
            ++m_tally.failedAttempts[static_cast<std::size_t>(fault)];
        }
    }

    // Memory equals the file reopened, and both a recalculation of the same records from the start.
    void checkAfterSuccess()
    {
        const auto& entries = m_portfolio->transactions();
        for (const auto& entry : entries)
            ASSERT_FALSE(entry->isDirty) << recordText(entry->basic);

        // A copy of the file, which the manager keeps locked: with its write-ahead log checkpointed, the file
        // alone holds everything.
        const QString copy = m_directory + "/Reopened.sqlite3";
        QFile::remove(copy);
        QFile::remove(copy + "-wal");
        QFile::remove(copy + "-shm");
        database().checkpoint(SQLiteDatabase::CheckpointMode::truncate);
        ASSERT_TRUE(QFile::copy(m_directory + "/LocalPortfolios.sqlite3", copy));
        {
            const auto reopened = StoredPortfolioManager::open(m_provider, copy);
            ASSERT_EQ(reopened->portfolios().size(), 1u);
            const auto& stored = dynamic_cast<const StoredPortfolio&>(*reopened->portfolios().front());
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
            if (!same) {
                std::string both = "\n  in memory:";
                for (const auto& line : lines(entries))
                    both += "\n    " + line;
                both += "\n  reopened:";
                for (const auto& line : lines(read))
                    both += "\n    " + line;
                FAIL() << "the entries differ from the file's: " << firstDifference(lines(entries), lines(read))
                       << both;
            }
            ASSERT_TRUE(everyYear(stored.snapshotsByYear) == everyYear(m_portfolio->snapshotsByYear))
                << "the year-end snapshots differ from the file's: "
                << firstDifference(yearLines(everyYear(m_portfolio->snapshotsByYear)),
                                   yearLines(everyYear(stored.snapshotsByYear)));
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

    // --- Random changes -----------------------------------------------------------------------------------

    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(int percent) { return uniform(1, 100) <= percent; }
    template <typename T> const T& pick(const std::vector<T>& items)
    {
        return items[uniform(0, int(items.size()) - 1)];
    }

    // A whole number of hundredths between the bounds, as an amount.
    Decimal hundredths(int low, int high) { return Decimal(uniform(low, high)) / Decimal(100); }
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

    // Mostly after every entry (which the holdings at the end fit), sometimes among them.
    Date nextDate()
    {
        const Date last = lastSettlement();
        if (!entries().empty() && chance(25)) {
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

    // A record of a random kind that the holdings mostly allow.
    Kind randomKind(const PortfolioSnapshot& held)
    {
        const Decimal cash = held.currencySnapshot(currencyCoded("USD")).cashOnHand;
        const auto equity = heldEquity(held);
        const auto usdAmount = [](Decimal amount) { return CurrencyAmount{currencyCoded("USD"), amount}; };
        const Decimal zero;
        switch (uniform(0, 15)) {
        case 0:
        case 1:
            return Kind::transfer(usdAmount(hundredths(50000, 2000000)));
        case 2:
            if (cash > Decimal(10))
                return Kind::transfer(usdAmount(
                    zero - (cash * Decimal(uniform(1, 60)) / Decimal(100)).rounded(2, Decimal::RoundingMode::down)));
            return Kind::transfer(usdAmount(hundredths(1000, 90000)));
        case 3:
            return Kind::transfer(CurrencyAmount{currencyCoded("EUR"), hundredths(10000, 500000)});
        case 4:
        case 5:
        case 6: {
            const Decimal count = shares();
            const Decimal paid = (count * hundredths(500, 20000)).rounded(2, Decimal::RoundingMode::plain);
            if (chance(15)) // paid in euros, worth 1.1 dollars each
                return Kind::Trade{pick(m_equities), CurrencyAmount{currencyCoded("EUR"), paid},
                                   (paid * Decimal::fromString("1.1")).rounded(2, Decimal::RoundingMode::plain), count};
            return Kind::Trade{pick(m_equities), usdAmount(paid), paid, count};
        }
        case 7:
        case 8: {
            if (!equity)
                return Kind::cashAdjustment(usdAmount(hundredths(-500, 500)));
            const Decimal holding = held.equitySnapshot(equity).sharesHeld;
            const Decimal sold = chance(30) ? holding : std::min(holding, shares());
            const Decimal proceeds = (sold * hundredths(500, 20000)).rounded(2, Decimal::RoundingMode::plain);
            return Kind::Trade{equity, usdAmount(zero - proceeds), zero - proceeds, zero - sold};
        }
        case 9: {
            if (!equity) {
                if (chance(50)) // a zero holding split 0-for-0: refused
                    return Kind::Split{pick(m_equities), zero, zero};
                return Kind::cashAdjustment(usdAmount(hundredths(-500, 500)));
            }
            const Decimal prior = held.equitySnapshot(equity).sharesHeld;
            static const std::vector<std::pair<int, int>> ratios = {{2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 10}};
            const auto [net, before] = pick(ratios);
            return Kind::Split{equity, prior, prior * Decimal(net) / Decimal(before)};
        }
        case 10: {
            const auto on = equity ? equity : pick(m_equities);
            const Decimal amount = hundredths(100, 50000);
            std::optional<Decimal> shareCount;
            if (chance(50))
                shareCount = held.equitySnapshot(on).sharesHeld;
            if (chance(20)) // paid in yen, which have no minor units
                return Kind::Yield{YieldType::dividend, on, shareCount,
                                   CurrencyAmount{currencyCoded("JPY"), Decimal(uniform(100, 90000))},
                                   hundredths(100, 90000)};
            return Kind::Yield{YieldType::dividend, on, shareCount, usdAmount(amount), amount};
        }
        case 11: {
            const auto on = equity ? equity : pick(m_equities);
            static const std::vector<YieldType> types = {YieldType::capitalGainsDividend,
                                                         YieldType::reinvestedDistribution, YieldType::returnOfCapital};
            const Decimal amount = hundredths(100, 30000);
            return Kind::Yield{pick(types), on, std::nullopt, usdAmount(amount), amount};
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
                costBase = hundredths(0, 400000);
            return Kind::JournaledShares{pick(m_equities), shares(), costBase};
        }
        default:
            return Kind::cashAdjustment(usdAmount(hundredths(-2000, 5000)));
        }
    }

    std::string labelOf(const std::string& what, const std::vector<BasicTransaction>& records)
    {
        std::string label = what;
        for (const auto& record : records)
            label += "\n    " + recordText(record);
        return label;
    }

    std::string entryLabel(const std::shared_ptr<PortfolioTransaction>& entry) const
    {
        const auto position = PortfolioManager::ledgerIndex(entry, *m_portfolio);
        return "#" + (position ? std::to_string(*position) : std::string("?")) + " " + recordText(entry->basic);
    }

    Change nextChange()
    {
        const PortfolioSnapshot held = holdings();
        const auto& ledger = entries();
        const int choice = uniform(0, 99);
        if (choice < 8 && m_undo.canUndo())
            return {"undo " + m_undo.undoActionName().toStdString(), [this] { m_undo.undo(); }};
        if (choice < 12 && m_undo.canRedo())
            return {"redo " + m_undo.redoActionName().toStdString(), [this] { m_undo.redo(); }};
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
                const Decimal paid = hundredths(100, 5000);
                std::vector<BasicTransaction> target{
                    recordOf(Kind::Trade{equity, CurrencyAmount{currencyCoded("USD"), paid}, paid, finer},
                             subject->settlementDate())};
                return {labelOf("revise " + entryLabel(subject) + " into", target), [this, subject, target] {
                            m_manager->reviseTransactions({subject}, target, std::nullopt, m_portfolio, &m_undo);
                            m_undo.setActionName("Modify Transaction");
                        }};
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
                return {labelOf(label + " into", targets), [this, subjects, targets] {
                            m_manager->reviseTransactions(subjects, targets, std::nullopt, m_portfolio, &m_undo);
                            m_undo.setActionName("Modify Transactions");
                        }};
            }
            const auto subject = pick(ledger);
            const Date settled = chance(70) ? subject->settlementDate() : nextDate();
            std::vector<BasicTransaction> target{recordOf(randomKind(held), settled)};
            return {labelOf("revise " + entryLabel(subject) + " into", target), [this, subject, target] {
                        m_manager->reviseTransactions({subject}, target, std::nullopt, m_portfolio, &m_undo);
                        m_undo.setActionName("Modify Transaction");
                    }};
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
            return {label, [this, deleted] {
                        m_manager->deleteTransactions(deleted, m_portfolio, &m_undo);
                        m_undo.setActionName("Delete Transactions");
                    }};
        }
        if (choice < 46 && ledger.size() >= 2) {
            // Reorder two entries of one settlement date.
            for (std::size_t i = ledger.size() - 1; i > 0; --i)
                if (ledger[i]->settlementDate() == ledger[i - 1]->settlementDate()) {
                    const auto subject = ledger[i];
                    const auto anchor = ledger[i - 1];
                    return {"move " + entryLabel(subject) + " before " + entryLabel(anchor), [this, subject, anchor] {
                                m_manager->moveTransactions({subject}, {anchor}, m_portfolio, &m_undo);
                                m_undo.setActionName("Move Transaction");
                            }};
                }
        }
        if (choice < 48) // adding nothing is a change that touches nothing
            return {"add nothing", [this] { m_manager->addTransactions({}, m_portfolio, &m_undo); }};

        const bool many = choice >= 80;
        const bool import = choice >= 92;
        std::vector<BasicTransaction> records;
        PortfolioSnapshot running = held;
        for (int k = many ? uniform(2, 5) : 1; k > 0; --k)
            records.push_back(recordOf(randomKind(running), nextDate()));
        if (import)
            return {labelOf("import", records), [this, records] {
                        std::optional<std::size_t> refused;
                        m_manager->addTransactionsNamingRefusal(records, m_portfolio, nullptr, refused);
                    }};
        return {labelOf(many ? "add many" : "add", records), [this, records] {
                    m_manager->addTransactions(records, m_portfolio, &m_undo);
                    m_undo.setActionName("Add Transaction");
                }};
    }

    const uint64_t m_seed;
    std::mt19937_64 m_random;
    const QString m_directory;
    std::shared_ptr<QuoteProvider> m_provider = std::make_shared<QuoteProvider>();
    std::vector<std::shared_ptr<EquityInfo>> m_equities; // the provider holds them weakly
    UndoManager m_undo;
    std::shared_ptr<StoredPortfolioManager> m_manager;
    std::shared_ptr<StoredPortfolio> m_portfolio;
    std::unique_ptr<FaultInjector> m_faults;
    Tally m_tally;
};

class StoredChangesDifferentialTest : public ::testing::TestWithParam<int> {};

TEST_P(StoredChangesDifferentialTest,
       EveryFailedChangeLeavesFileAndMemoryAsTheyWereAndEverySuccessAgreesWithARecalculation)
{
    const int64_t sequences = environmentNumber("QUORVEL_STORED_CHANGES_SEQUENCES", kDefaultSequences);
    const auto firstSeed = static_cast<uint64_t>(environmentNumber("QUORVEL_STORED_CHANGES_SEED", 1));
    Sequence::Tally total;
    int ran = 0;
    for (int64_t index = GetParam(); index < sequences && !HasFailure(); index += kShards) {
        const uint64_t seed = firstSeed + static_cast<uint64_t>(index);
        SCOPED_TRACE("seed " + std::to_string(seed));
        QTemporaryDir directory;
        ASSERT_TRUE(directory.isValid());
        Sequence sequence(seed, directory.path());
        sequence.run(kSteps);
        total.succeeded += sequence.tally().succeeded;
        total.refused += sequence.tally().refused;
        for (std::size_t k = 0; k < total.failedAttempts.size(); ++k)
            total.failedAttempts[k] += sequence.tally().failedAttempts[k];
        ++ran;
    }
    std::cout << ran << " sequences: " << total.succeeded << " changes made, " << total.refused
              << " refused; attempts failed and rolled back by";
    for (std::size_t k = 0; k < total.failedAttempts.size(); ++k)
        std::cout << (k == 0 ? " " : ", ") << faultName(static_cast<Fault>(k)) << " " << total.failedAttempts[k];
    std::cout << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Shards, StoredChangesDifferentialTest, ::testing::Range(0, kShards));

} // namespace
