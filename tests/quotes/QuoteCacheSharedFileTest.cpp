// The quote cache file shared with another program: a second copy of the application, or a tool beside it, that
// opens, writes and closes the same file all the while.

#include "QuoteCacheTestSupport.h"

#include "FakeQuoteSource.h"
#include "PriceAdjuster.h"
#include "SmartQuoteProvider.h"
#include "SqliteShell.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// The other program (tests/quotes/peer), started on the file and running until stop() asks it to end. What it
// prints goes to a file in the folder. Started with posix_spawn: Qt's way of starting a process runs the child in
// this process's memory until it starts the program, which ThreadSanitizer takes for this process's own doing.
class Peer {
public:
    struct Counts {
        long openings = -1, refusedOpenings = -1, stores = -1, refusedStores = -1;
    };

    Peer(const QString& cacheFile, const QString& folder)
        : m_stopFile(folder + QStringLiteral("/stop")), m_output(folder + QStringLiteral("/peer.txt"))
    {
        const QByteArray program = QUORVEL_QUOTE_CACHE_PEER;
        const QByteArray file = cacheFile.toLocal8Bit();
        const QByteArray stop = m_stopFile.toLocal8Bit();
        const QByteArray output = m_output.toLocal8Bit();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        char* const arguments[] = {const_cast<char*>(program.constData()), const_cast<char*>(file.constData()),
                                   const_cast<char*>(stop.constData()), nullptr};
        if (posix_spawn(&m_pid, program.constData(), &actions, nullptr, arguments, environ) != 0)
            m_pid = 0;
        posix_spawn_file_actions_destroy(&actions);
        m_ready = m_pid != 0 && waitFor([&] { return printed().startsWith("ready\n"); });
    }
    ~Peer()
    {
        if (m_pid != 0 && !ended()) {
            kill(m_pid, SIGKILL);
            waitFor([&] { return ended(); });
        }
    }

    bool isReady() const { return m_ready; }

    // What it did; all -1 when it did not end as it should.
    Counts stop()
    {
        QFile stop(m_stopFile);
        stop.open(QIODevice::WriteOnly);
        stop.close();
        Counts counts;
        if (m_pid == 0 || !waitFor([&] { return ended(); }) || !WIFEXITED(m_status) || WEXITSTATUS(m_status) != 0)
            return counts;
        // The counts are its last line; the cache's own lines (a lock met) may come before.
        const QList<QByteArray> lines = printed().trimmed().split('\n');
        std::istringstream last(lines.last().toStdString());
        last >> counts.openings >> counts.refusedOpenings >> counts.stores >> counts.refusedStores;
        return counts;
    }

private:
    static bool waitFor(const std::function<bool()>& condition)
    {
        for (int waited = 0; !condition(); waited += 10) {
            if (waited >= 30'000)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }
    QByteArray printed() const
    {
        QFile output(m_output);
        return output.open(QIODevice::ReadOnly) ? output.readAll() : QByteArray();
    }
    bool ended()
    {
        if (m_ended)
            return true;
        m_ended = waitpid(m_pid, &m_status, WNOHANG) == m_pid;
        return m_ended;
    }

    QString m_stopFile;
    QString m_output;
    pid_t m_pid = 0;
    int m_status = 0;
    bool m_ended = false;
    bool m_ready = false;
};

long long milliseconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
}

// A folder for the shared file, in memory where the system offers one: the test is about locks, and a disk's
// syncs at every closing checkpoint would make it many times slower.
QString sharedFolderTemplate()
{
    const QString name = QStringLiteral("/QuoteCacheSharedFile-XXXXXX");
    return QFileInfo(QStringLiteral("/dev/shm")).isWritable() ? QStringLiteral("/dev/shm") + name
                                                              : QDir::tempPath() + name;
}

} // namespace

// Each round opens the cache, stores a day it does not hold (every tenth round fetches it through the joined
// provider instead, which stores the answer, at once or, when it meets the other program's lock, a moment later) and
// closes the cache again, while the other program opens, writes and closes the same file. No opening, store or fetch
// is refused, in either program, and every answer is kept.
// QUORVEL_QUOTE_CACHE_SHARING_ROUNDS sets the number of rounds, for a longer run by hand.
TEST(QuoteCacheSharedFile, OpeningsAndStoresWaitForAnotherProgramOnTheFile)
{
    QTemporaryDir folder(sharedFolderTemplate());
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("QuoteCache.sqlite3"));
    Peer peer(file, folder.path());
    ASSERT_TRUE(peer.isReady());

    const char* roundsSet = std::getenv("QUORVEL_QUOTE_CACHE_SHARING_ROUNDS");
    const int rounds = roundsSet && *roundsSet ? std::atoi(roundsSet) : 200;
    // Of each kind: how many were tried, and how many of them were refused (fetches: failed).
    int openings = 0, stores = 0, fetches = 0;
    int refusedOpenings = 0, refusedStores = 0, failedFetches = 0;
    std::string firstRefusal;
    // The longest call of each kind: how long the waits for the other program's lock were, at most.
    std::chrono::steady_clock::duration longestOpening{}, longestStore{}, longestFetch{};
    struct Timed {
        explicit Timed(std::chrono::steady_clock::duration& longest) : longest(longest) {}
        ~Timed() { longest = std::max(longest, std::chrono::steady_clock::now() - start); }
        std::chrono::steady_clock::duration& longest;
        const std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    };
    const auto refused = [&](int& count, const std::string& what) {
        if (firstRefusal.empty())
            firstRefusal = what;
        ++count;
    };
    const auto bar = [](const DateRange& range) {
        Quote quote;
        quote.fromDate = range.lowerBound;
        quote.toDate = range.upperBound;
        quote.close = Decimal(7);
        return QuoteFetchResult{std::vector<Quote>{quote}, PriceAdjustment::marketNominal, std::nullopt, range};
    };
    const QuoteQuery::Subject daily = QuoteQuery::Quotes{QuoteInterval::oneDay, PriceAdjustment::marketNominal};
    const auto source = std::make_shared<FakeQuoteSource>();
    source->script = [&](const QuoteQuery& query) { return Result<QuoteFetchResult>::success(bar(query.dateRange)); };
    for (int round = 0; round < rounds; ++round) {
        const std::string name = "round " + std::to_string(round) + ": ";
        std::shared_ptr<CacheQuoteProvider> cache;
        ++openings;
        try {
            const Timed timed(longestOpening);
            cache = std::make_shared<CacheQuoteProvider>(file);
        } catch (const std::exception& error) {
            refused(refusedOpenings, name + "opening: " + error.what());
            continue;
        }
        // The day of the round, stored by the cache itself or, every tenth round, by a fetch.
        const QuoteQuery query{cache->equityInfo(QStringLiteral("ABC")), days(round, round + 1), daily};
        if (round % 10 != 0) {
            ++stores;
            try {
                const Timed timed(longestStore);
                cache->storeFetchResult(bar(query.dateRange), query);
            } catch (const std::exception& error) {
                refused(refusedStores, name + "store: " + error.what());
            }
            continue;
        }
        const auto smart = std::make_shared<SmartQuoteProvider>(source, cache);
        FetchOutcomes outcomes;
        {
            const Timed timed(longestFetch);
            smart->fetchQuotes(query, std::make_shared<PriceAdjuster>(smart), outcomes.completion());
            ASSERT_TRUE(spinUntil([&] { return outcomes.count() == 1; })) << name << "no answer";
        }
        ++fetches;
        if (outcomes.at(0).isFailure())
            refused(failedFetches, name + "fetch: " + outcomes.at(0).errorText());
    }
    const Peer::Counts other = peer.stop();

    std::cout << openings << " openings (" << refusedOpenings << " refused), " << stores << " stores (" << refusedStores
              << " refused) and " << fetches << " fetches (" << failedFetches << " failed) beside "
              << "another program's " << other.openings << " openings (" << other.refusedOpenings << " refused) and "
              << other.stores << " stores (" << other.refusedStores << " refused); the longest opening took "
              << milliseconds(longestOpening) << " ms, store " << milliseconds(longestStore) << " ms, fetch "
              << milliseconds(longestFetch) << " ms" << std::endl;
    EXPECT_EQ(refusedOpenings + refusedStores + failedFetches, 0) << "the first: " << firstRefusal;
    // Every answer was kept: the days stored and fetched, one after the other, are covered without a gap (a
    // fetch's answer that met the other program's lock a moment later).
    const auto cache = std::make_shared<CacheQuoteProvider>(file);
    const QuoteQuery all{cache->equityInfo(QStringLiteral("ABC")), days(0, rounds), daily};
    EXPECT_TRUE(spinUntil([&] { return cache->analyzeCoverage(all).missingQueries.empty(); }))
        << cache->analyzeCoverage(all).missingQueries.size() << " ranges not kept";
    // The other program was at work all along, and met no refusal either.
    EXPECT_GT(other.openings, 50);
    EXPECT_GT(other.stores, 50);
    EXPECT_EQ(other.refusedOpenings, 0);
    EXPECT_EQ(other.refusedStores, 0);
}

// Two programs opening a new cache file at once: the one that finds the file unversioned, then waits for the
// other's write lock, takes the file as the other left it instead of creating its tables a second time.
TEST(QuoteCacheSharedFile, AFileAnotherProgramMigratesWhileThisOneWaitsIsTakenAsItIsLeft)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("QuoteCache.sqlite3"));
    SQLiteDatabase other(file);
    other.open();
    other.executeStatements(QStringLiteral("PRAGMA journal_mode = WAL;"));
    other.beginTransaction(); // the other program's migration has begun
    std::thread migrating([&] {
        // Long after this program has read the version and begun to wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        other.executeStatements(QStringLiteral("CREATE TABLE equities (id INTEGER PRIMARY KEY, made CHAR);"));
        other.setUserVersion(CacheQuoteProvider::currentSchemaVersion);
        other.commit();
    });
    std::shared_ptr<CacheQuoteProvider> cache;
    EXPECT_NO_THROW(cache = std::make_shared<CacheQuoteProvider>(file));
    migrating.join();
    ASSERT_TRUE(cache);
    ASSERT_TRUE(spinUntil([&] { return cache->isOpen(); })) << "opened once the other program let go";
    EXPECT_EQ(cache->database().userVersion(), CacheQuoteProvider::currentSchemaVersion);
    SQLiteResultSet made = cache->database().executeQuery(
        QStringLiteral("SELECT count(*) AS n FROM pragma_table_info('equities') WHERE name = 'made'"));
    ASSERT_TRUE(made.next());
    EXPECT_EQ(made.int64ForColumn(QStringLiteral("n")), 1) << "the other program's table was replaced";
}

// Another program holds the cache's write lock (the sqlite3 shell in a transaction, begun IMMEDIATE, then EXCLUSIVE)
// while the window fetches quotes, refreshes an equity and searches: the main thread never stalls on the lock, each
// answer comes at once, and what the answers bring is in the file once the shell lets go.
TEST(QuoteCacheSharedFile, AnotherProgramHoldingTheWriteLockNeverStallsTheWindowAndWhatItKeptOutIsStoredLater)
{
    QTemporaryDir folder(sharedFolderTemplate());
    ASSERT_TRUE(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("QuoteCache.sqlite3"));
    const auto cache = std::make_shared<CacheQuoteProvider>(file);
    const auto source = std::make_shared<FakeQuoteSource>();
    source->script = [](const QuoteQuery& query) {
        Quote bar;
        bar.fromDate = query.dateRange.lowerBound;
        bar.toDate = query.dateRange.upperBound;
        bar.close = Decimal(7);
        return Result<QuoteFetchResult>::success(
            {std::vector<Quote>{bar}, PriceAdjustment::marketNominal, std::nullopt, query.dateRange});
    };
    const auto smart = std::make_shared<SmartQuoteProvider>(source, cache);
    const auto equity = smart->equityInfo(QStringLiteral("ABC"));
    SqliteShell shell(file, folder.filePath(QStringLiteral("shell.txt")));
    ASSERT_TRUE(shell.isRunning());
    ASSERT_TRUE(shell.run("SELECT count(*) FROM equities;")) << shell.printed().toStdString();

    // The longest the main thread went without running its event loop: a 10 ms timer's longest gap, less 10 ms.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    const auto rowCount = [&](const QString& sql) {
        SQLiteResultSet rows = cache->database().executeQuery(sql);
        return rows.next() ? rows.int64ForColumn(0).value_or(-1) : -1;
    };

    const std::vector<const char*> locks{"BEGIN IMMEDIATE;", "BEGIN EXCLUSIVE;"};
    for (size_t round = 0; round < locks.size(); ++round) {
        SCOPED_TRACE(locks[round]);
        ASSERT_TRUE(shell.run(locks[round])) << shell.printed().toStdString();
        const double first = 10.0 * double(round);
        const QuoteQuery query{equity, days(first, first + 5),
                               QuoteQuery::Quotes{QuoteInterval::oneDay, PriceAdjustment::marketNominal}};
        equity->setRecentTradingPeriod(days(first, first + 1));
        equity->setRecentDate(day(first + 0.5));
        equity->setRecentPrice(Decimal(int64_t(100 + round)));
        const QString found = QStringLiteral("FOUND%1").arg(round);
        source->searchIds = {found};

        sinceTick.start();
        longestGap = 0;
        ticker.start(10);
        QElapsedTimer answering;
        answering.start();
        FetchOutcomes fetched;
        smart->fetchQuotes(query, std::make_shared<PriceAdjuster>(smart), fetched.completion());
        std::atomic<int> refreshed = 0, searched = 0;
        smart->refreshEquities({equity}, [&](Result<void> result) { refreshed = result.isSuccess() ? 1 : -1; });
        smart->search(found, [&](Result<QuoteProvider::Equities> result) {
            searched = result.isSuccess() && result.value().size() == 1 ? 1 : -1;
        });
        ASSERT_TRUE(spinUntil([&] { return fetched.count() == 1 && refreshed != 0 && searched != 0; }));
        const qint64 answeredAfter = answering.elapsed();
        spinFor(std::chrono::milliseconds(30)); // a last tick after the answers
        ticker.stop();
        std::cout << locks[round] << " held by another program: fetch, refresh and search answered after "
                  << answeredAfter << " ms; the main thread stalled at most " << std::max<qint64>(longestGap - 10, 0)
                  << " ms" << std::endl;
        EXPECT_TRUE(fetched.at(0).isSuccess()) << fetched.at(0).errorText();
        EXPECT_EQ(refreshed, 1);
        EXPECT_EQ(searched, 1);
        EXPECT_LT(answeredAfter, 1000);
        EXPECT_LT(longestGap, 500);
        EXPECT_EQ(cache->analyzeCoverage(query).missingQueries.size(), 1u) << "stored past the lock";

        ASSERT_TRUE(shell.run("ROLLBACK;")) << shell.printed().toStdString();
        EXPECT_TRUE(spinUntil([&] {
            return cache->analyzeCoverage(query).missingQueries.empty() &&
                   rowCount(QStringLiteral("SELECT count(*) FROM equities WHERE identifier = '%1'").arg(found)) == 1 &&
                   rowCount(QStringLiteral("SELECT recentPrice FROM equities WHERE identifier = 'ABC'")) ==
                       int64_t(100 + round) &&
                   rowCount(QStringLiteral("SELECT count(*) FROM quotes WHERE intervalType = 11 AND priceType = 0")) ==
                       int64_t(round + 1);
        })) << "the answers were not stored once the lock was let go";
    }
}

// Another program holds the cache's lock in each of the ways a tool can, from before this run opens the file, which
// holds days 0 to 10 closing at 100 (split-adjusted, events covered up to day 10) from an earlier run. The service
// now reports a 2:1 split on day 11 and closes of 50. Nothing the window does waits for the lock, and nothing
// stale is read: the reload's answer and every later read of the reloaded days give the new closes; Empty Quote
// Cache, left while writes wait, empties the file for good once the lock goes, dropping what was left before it
// and keeping what came after; and writes still waiting at quit are dropped with a line saying so.
TEST(QuoteCacheSharedFile, AnotherProgramsLockKeepsNeitherStaleRowsInSightNorDeletionsAndEmptyingsOutOfTheFile)
{
    using S = PriceAdjustment;
    const QuoteQuery::Subject splitAdjusted = QuoteQuery::Quotes{QuoteInterval::oneDay, S::adjustedForSplits};
    const auto bars = [](const DateRange& range, int64_t close) {
        std::vector<Quote> quotes;
        for (Date from = range.lowerBound; from < range.upperBound; from = from.addingSeconds(86'400)) {
            Quote quote;
            quote.fromDate = from;
            quote.toDate = from.addingSeconds(86'400);
            quote.close = Decimal(close);
            quotes.push_back(quote);
        }
        return quotes;
    };
    const auto source = std::make_shared<FakeQuoteSource>();
    source->script = [&](const QuoteQuery& query) {
        std::vector<EquityEvent> events;
        if (query.dateRange.contains(day(11)))
            events.push_back({day(11), EquityEvent::Split{Fraction{2, 1}}, S::adjustedForSplits});
        return Result<QuoteFetchResult>::success(
            {bars(query.dateRange, 50), S::adjustedForSplits, std::move(events), query.dateRange});
    };
    const auto closesOf = [](const Result<QuoteFetchResult>& result) {
        std::vector<int64_t> closes;
        if (result.isSuccess() && result.value().quotes)
            for (const Quote& quote : *result.value().quotes)
                closes.push_back(quote.close->toInt64().value_or(-1));
        return closes;
    };

    struct Lock {
        const char* name;
        const char* hold;
    };
    for (const Lock& lock :
         {Lock{"BEGIN IMMEDIATE", "BEGIN IMMEDIATE;"}, Lock{"BEGIN EXCLUSIVE", "BEGIN EXCLUSIVE;"},
          Lock{"exclusive locking mode", "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;"}}) {
        SCOPED_TRACE(lock.name);
        QTemporaryDir folder(sharedFolderTemplate());
        ASSERT_TRUE(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("QuoteCache.sqlite3"));
        {
            const auto earlier = std::make_shared<CacheQuoteProvider>(file);
            const QuoteQuery stored{earlier->equityInfo(QStringLiteral("ABC")), days(0, 10), splitAdjusted};
            earlier->storeFetchResult(
                {bars(days(0, 10), 100), S::adjustedForSplits, std::vector<EquityEvent>{}, days(0, 10)}, stored);
        }
        const auto holdLock = [&](const char* name) {
            auto shell = std::make_unique<SqliteShell>(file, folder.filePath(QString::fromUtf8(name)));
            // The shell waits a moment for this program's last connection to close.
            return shell->run(QByteArray(".timeout 3000\n") + lock.hold) ? std::move(shell) : nullptr;
        };
        const auto count = [&](const char* condition) {
            SQLiteDatabase reader(file);
            reader.setBusyTimeout(std::chrono::seconds(5)); // the writer may be closing its connection
            reader.open();
            SQLiteResultSet rows = reader.executeQuery(QStringLiteral("SELECT count(*) FROM quotes WHERE ") +
                                                       QString::fromUtf8(condition));
            return rows.next() ? rows.int64ForColumn(0).value_or(-1) : -1;
        };

        auto shell = holdLock("shell.txt");
        ASSERT_TRUE(shell) << "the other program could not take the lock";
        QElapsedTimer timer;
        timer.start();
        auto cache = std::make_shared<CacheQuoteProvider>(file);
        EXPECT_LT(timer.elapsed(), 2500) << "opening waited for the lock"; // it gave up after 5 s
        auto smart = std::make_shared<SmartQuoteProvider>(source, cache);
        const auto equity = smart->equityInfo(QStringLiteral("ABC"));
        const auto fetch = [&](const DateRange& range) {
            FetchOutcomes outcomes;
            smart->fetchQuotes({equity, range, splitAdjusted}, std::make_shared<PriceAdjuster>(smart),
                               outcomes.completion());
            EXPECT_TRUE(spinUntil([&] { return outcomes.count() == 1; }));
            return outcomes.count() == 1 ? outcomes.at(0)
                                         : Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable());
        };

        EXPECT_EQ(closesOf(fetch(days(0, 12))), std::vector<int64_t>(12, 50)) << "the reload's answer";
        EXPECT_EQ(closesOf(fetch(days(0, 10))), std::vector<int64_t>(10, 50)) << "a read of the reloaded days";

        ASSERT_TRUE(fetch(days(20, 22)).isSuccess()); // its store waits, and the emptying makes it needless
        timer.restart();
        EXPECT_EQ(cache->emptyWithoutWaiting(), CacheQuoteProvider::Written::later);
        EXPECT_LT(timer.elapsed(), 2500) << "emptying waited for the lock";
        EXPECT_FALSE(cache->isReadable(*equity)) << "nothing is read until the emptying is made";
        EXPECT_EQ(closesOf(fetch(days(0, 10))), std::vector<int64_t>(10, 50)); // stored after the emptying

        shell.reset(); // the other program lets go
        const auto emptiedThenStored = [&] { return count("1") == 10 && count("close = 50") == 10; };
        EXPECT_TRUE(spinUntil([&] { return cache->isReadable(*equity) && emptiedThenStored(); }))
            << count("1") << " quotes, " << count("close = 100") << " at 100";
        spinFor(std::chrono::milliseconds(300));
        EXPECT_TRUE(emptiedThenStored()) << "the cache stays empty of what was left before the emptying";
        EXPECT_EQ(closesOf(fetch(days(0, 10))), std::vector<int64_t>(10, 50));

        // Quitting while a store waits: it is not stored, and a line says so.
        smart.reset();
        cache.reset();
        shell = holdLock("shell2.txt");
        ASSERT_TRUE(shell) << "the other program could not take the lock again";
        cache = std::make_shared<CacheQuoteProvider>(file);
        smart = std::make_shared<SmartQuoteProvider>(source, cache);
        ASSERT_TRUE(fetch(days(30, 32)).isSuccess());
        testing::internal::CaptureStdout();
        EXPECT_GE(cache->stopWriting(), 1u);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_NE(said.find("still in use by another program"), std::string::npos) << said;
        EXPECT_NE(said.find("left for later"), std::string::npos) << said;
        EXPECT_NE(said.find("not stored"), std::string::npos) << said;
        shell.reset();
        spinFor(std::chrono::milliseconds(300));
        EXPECT_EQ(count("1"), 10) << "a write dropped at quit was made";
    }
}
