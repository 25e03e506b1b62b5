// Stores twenty years of daily quotes for a hundred equities in the quote cache, reads one equity's twenty
// years back through the coverage analysis, and writes the same rows twice more with SQLite alone: into a file
// of the cache's own tables, pragmas and transaction pattern (one transaction per equity: its equity row, the
// old rows' deletion, the rows through one prepared statement, its coverage row), which the cache should match
// to within a tenth, and into one bare table in one transaction, the gap to which is the cost of the format's
// index and foreign key. Then, while another program (the sqlite3 shell) holds the cache's write lock, fetches
// twenty years of one equity's quotes, refreshes twenty equities and searches through the joined provider, and
// measures the longest the main thread goes without running its event loop, which should stay under 100 ms; and
// the same while the shell holds the lock (each way it can) through opening a new cache file, opening one of the
// previous version, and emptying the cache.
#include "BenchFigures.h"
#include "CacheQuoteProvider.h"
#include "FakeQuoteSource.h"
#include "PriceAdjuster.h"
#include "SQLiteDatabase.h"
#include "SQLiteResultSet.h"
#include "SmartQuoteProvider.h"
#include "SqliteShell.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>
#include <thread>

using namespace quorvel;

namespace {

constexpr int kEquities = 100;
constexpr int kYears = 20;
constexpr double kDay = 86'400;
const Date kFirstDay(946'684'800); // 2000-01-01 UTC

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Weekday bars at midnight UTC with prices that wander deterministically.
std::vector<Quote> dailyQuotes(int equityIndex)
{
    std::vector<Quote> quotes;
    int64_t cents = 1'000 + equityIndex * 37;
    for (int n = 0; n < kYears * 365; ++n) {
        if ((n + 5) % 7 >= 5) // 2000-01-01 was a Saturday
            continue;
        cents += ((n * 7919 + equityIndex * 104'729) % 41) - 20;
        if (cents < 100)
            cents = 100;
        Quote q;
        q.fromDate = kFirstDay.addingSeconds(n * kDay);
        q.toDate = q.fromDate.addingSeconds(kDay);
        q.open = Decimal::fromParts(static_cast<uint64_t>(cents), -2, false);
        q.close = Decimal::fromParts(static_cast<uint64_t>(cents + 3), -2, false);
        q.low = Decimal::fromParts(static_cast<uint64_t>(cents - 5), -2, false);
        q.high = Decimal::fromParts(static_cast<uint64_t>(cents + 9), -2, false);
        q.volume = 10'000 + n;
        quotes.push_back(q);
    }
    return quotes;
}

DateRange fullRange()
{
    return {kFirstDay, kFirstDay.addingSeconds(kYears * 365 * kDay)};
}

void check(int rc, sqlite3* db)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// The same rows into a plain table: one prepared statement, one transaction.
double plainInsertSeconds(const QString& path, const std::vector<std::vector<Quote>>& all)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db);
    check(sqlite3_exec(db,
                       "CREATE TABLE quotes (equityId INTEGER, fromDate REAL, toDate REAL, intervalType INTEGER, "
                       "priceType INTEGER, open REAL, close REAL, low REAL, high REAL, volume INTEGER)",
                       nullptr, nullptr, nullptr),
          db);
    const auto start = Clock::now();
    sqlite3_stmt* insert = nullptr;
    check(sqlite3_prepare_v2(db, "INSERT INTO quotes VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", -1, &insert, nullptr), db);
    check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
    for (size_t e = 0; e < all.size(); ++e) {
        for (const Quote& q : all[e]) {
            sqlite3_bind_int64(insert, 1, static_cast<int64_t>(e + 1));
            sqlite3_bind_double(insert, 2, q.fromDate.secondsSince1970);
            sqlite3_bind_double(insert, 3, q.toDate.secondsSince1970);
            sqlite3_bind_int64(insert, 4, 31);
            sqlite3_bind_int64(insert, 5, 1);
            sqlite3_bind_double(insert, 6, q.open->toDouble());
            sqlite3_bind_double(insert, 7, q.close->toDouble());
            sqlite3_bind_double(insert, 8, q.low->toDouble());
            sqlite3_bind_double(insert, 9, q.high->toDouble());
            sqlite3_bind_int64(insert, 10, *q.volume);
            check(sqlite3_step(insert), db);
            sqlite3_reset(insert);
        }
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    const double seconds = secondsSince(start);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return seconds;
}

// Binds a decimal the way the cache's connection does: whole numbers as integers, others as doubles.
void bindDecimal(sqlite3_stmt* statement, int index, const std::optional<Decimal>& value)
{
    if (!value || value->isNaN())
        sqlite3_bind_null(statement, index);
    else if (const auto whole = value->isInteger() ? value->toInt64() : std::nullopt)
        sqlite3_bind_int64(statement, index, *whole);
    else
        sqlite3_bind_double(statement, index, value->toDouble());
}

// The same rows written with SQLite alone into the cache's own format, equity by equity as the cache stores
// one answer at a time.
double sameFormatInsertSeconds(const QString& path, const std::vector<std::vector<Quote>>& all)
{
    sqlite3* db = nullptr;
    check(sqlite3_open(path.toUtf8().constData(), &db), db);
    check(sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;", nullptr,
                       nullptr, nullptr),
          db);
    check(sqlite3_exec(db,
                       "CREATE TABLE equities (id INTEGER PRIMARY KEY, identifier CHAR UNIQUE NOT NULL, symbol CHAR "
                       "NOT NULL, exchange CHAR, name CHAR, currencyCode CHAR NOT NULL, timeZoneName CHAR, "
                       "recentPrice NUMERIC, recentDate DATE, recentPeriodOpenDate DATE, recentPeriodCloseDate DATE, "
                       "previousClosePrice NUMERIC);"
                       "CREATE UNIQUE INDEX equityIdIndex ON equities (id);"
                       "CREATE UNIQUE INDEX equityIdentifierIndex ON equities (identifier);"
                       "CREATE TABLE quotes (id INTEGER PRIMARY KEY, equityId INTEGER NOT NULL REFERENCES equities ON "
                       "DELETE CASCADE, fromDate DATE NOT NULL, toDate DATE NOT NULL, intervalType INTEGER NOT NULL, "
                       "priceType INTEGER NOT NULL, open NUMERIC, close NUMERIC, low NUMERIC, high NUMERIC, volume "
                       "INTEGER);"
                       "CREATE UNIQUE INDEX quotesIndex ON quotes (equityId, intervalType, fromDate, toDate, "
                       "priceType);"
                       "CREATE TABLE coverage (id INTEGER PRIMARY KEY, equityId INTEGER NOT NULL REFERENCES equities "
                       "ON DELETE CASCADE, fromDate DATE NOT NULL, toDate DATE NOT NULL, intervalType INTEGER NOT "
                       "NULL, priceType INTEGER NOT NULL);"
                       "CREATE UNIQUE INDEX coverageIndex ON coverage (equityId, intervalType, fromDate, toDate, "
                       "priceType);",
                       nullptr, nullptr, nullptr),
          db);
    const auto prepare = [db](const char* sql) {
        sqlite3_stmt* statement = nullptr;
        check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db);
        return statement;
    };
    const auto run = [db](sqlite3_stmt* statement) {
        int rc;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        }
        check(rc, db);
        sqlite3_reset(statement);
    };
    const auto start = Clock::now();
    sqlite3_stmt* addEquity = prepare("INSERT INTO equities (currencyCode, exchange, identifier, name, "
                                      "previousClosePrice, recentDate, recentPeriodCloseDate, recentPeriodOpenDate, "
                                      "recentPrice, symbol, timeZoneName) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    sqlite3_stmt* clear = prepare("DELETE FROM quotes WHERE equityId = ? AND intervalType = ? AND fromDate >= ? AND "
                                  "toDate <= ? AND priceType = ?");
    sqlite3_stmt* insert = prepare("INSERT INTO quotes (equityId, fromDate, toDate, intervalType, priceType, open, "
                                   "close, low, high, volume) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    sqlite3_stmt* findCoverage = prepare("SELECT * FROM coverage WHERE equityId = ? AND intervalType = ? AND "
                                         "fromDate <= ? AND toDate >= ? AND priceType = ?");
    sqlite3_stmt* addCoverage =
        prepare("INSERT INTO coverage (equityId, intervalType, priceType, fromDate, toDate) VALUES (?, ?, ?, ?, ?)");
    const DateRange range = fullRange();
    for (size_t e = 0; e < all.size(); ++e) {
        check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db);
        const std::string identifier = "EQ" + std::to_string(e);
        sqlite3_bind_text(addEquity, 1, "XXX", -1, SQLITE_STATIC);
        for (int column : {2, 4, 5, 6, 7, 8, 9})
            sqlite3_bind_null(addEquity, column);
        sqlite3_bind_text(addEquity, 3, identifier.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(addEquity, 10, identifier.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(addEquity, 11, "UTC", -1, SQLITE_STATIC);
        run(addEquity);
        const int64_t equityId = sqlite3_last_insert_rowid(db);

        sqlite3_bind_int64(clear, 1, equityId);
        sqlite3_bind_int64(clear, 2, 31);
        sqlite3_bind_double(clear, 3, range.lowerBound.secondsSince1970);
        sqlite3_bind_double(clear, 4, range.upperBound.secondsSince1970);
        sqlite3_bind_int64(clear, 5, 1);
        run(clear);
        for (const Quote& q : all[e]) {
            sqlite3_bind_int64(insert, 1, equityId);
            sqlite3_bind_double(insert, 2, q.fromDate.secondsSince1970);
            sqlite3_bind_double(insert, 3, q.toDate.secondsSince1970);
            sqlite3_bind_int64(insert, 4, 31);
            sqlite3_bind_int64(insert, 5, 1);
            bindDecimal(insert, 6, q.open);
            bindDecimal(insert, 7, q.close);
            bindDecimal(insert, 8, q.low);
            bindDecimal(insert, 9, q.high);
            sqlite3_bind_int64(insert, 10, *q.volume);
            run(insert);
        }
        sqlite3_bind_int64(findCoverage, 1, equityId);
        sqlite3_bind_int64(findCoverage, 2, 31);
        sqlite3_bind_double(findCoverage, 3, range.upperBound.secondsSince1970);
        sqlite3_bind_double(findCoverage, 4, range.lowerBound.secondsSince1970);
        sqlite3_bind_int64(findCoverage, 5, 1);
        run(findCoverage);
        sqlite3_bind_int64(addCoverage, 1, equityId);
        sqlite3_bind_int64(addCoverage, 2, 31);
        sqlite3_bind_int64(addCoverage, 3, 1);
        sqlite3_bind_double(addCoverage, 4, range.lowerBound.secondsSince1970);
        sqlite3_bind_double(addCoverage, 5, range.upperBound.secondsSince1970);
        run(addCoverage);
        check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db);
    }
    const double seconds = secondsSince(start);
    for (sqlite3_stmt* statement : {addEquity, clear, insert, findCoverage, addCoverage})
        sqlite3_finalize(statement);
    sqlite3_close(db);
    return seconds;
}

// The cache's store of every equity's answer, the same rows written by the same-format writer and by the plain
// one, each in a folder of its own, in turn (see BenchFigures.h); the cache's runs also read one equity back.
void BM_StoreAndReadTwentyYears(benchmark::State& state)
{
    std::vector<std::vector<Quote>> all;
    size_t rows = 0;
    for (int e = 0; e < kEquities; ++e) {
        all.push_back(dailyQuotes(e));
        rows += all.back().size();
    }
    const QuoteQuery::Quotes daily{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal};

    double readSeconds = 0;
    const auto cacheRun = [&] {
        QTemporaryDir folder;
        auto cache = std::make_shared<CacheQuoteProvider>(folder.filePath(QStringLiteral("QuoteCache.sqlite3")));
        std::vector<std::shared_ptr<EquityInfo>> equities;
        for (int e = 0; e < kEquities; ++e)
            equities.push_back(cache->equityInfo(QStringLiteral("EQ%1").arg(e)));

        // The answers as a fetch hands them over, made before the clock starts.
        std::vector<QuoteFetchResult> results(kEquities);
        for (int e = 0; e < kEquities; ++e) {
            results[e].quotes = all[e];
            results[e].prices = QuoteQuery::PriceAdjustment::marketNominal;
            results[e].durableDateRange = fullRange();
        }
        const double storeSeconds = bench::secondsOf([&] {
            for (int e = 0; e < kEquities; ++e)
                cache->storeFetchResult(results[e], QuoteQuery{equities[e], fullRange(), daily});
        });

        const QuoteQuery query{equities[kEquities / 2], fullRange(), daily};
        std::optional<CacheQuoteProvider::CoverageAnalysis> analysis;
        size_t read = 0;
        readSeconds = bench::secondsOf([&] {
            analysis = cache->analyzeCoverage(query);
            for (const QuoteQuery& piece : analysis->cachedQueries)
                read += cache->cachedFetchResult(piece).quotes.value_or(std::vector<Quote>{}).size();
        });
        if (read != all[kEquities / 2].size() || !analysis->missingQueries.empty())
            return std::numeric_limits<double>::quiet_NaN(); // the cache did not give back what it stored
        return storeSeconds;
    };
    const auto sameFormatRun = [&] {
        QTemporaryDir folder;
        return sameFormatInsertSeconds(folder.filePath(QStringLiteral("SameFormat.sqlite3")), all);
    };
    const auto plainRun = [&] {
        QTemporaryDir folder;
        return plainInsertSeconds(folder.filePath(QStringLiteral("Plain.sqlite3")), all);
    };

    auto& timings = bench::Timings::shared();
    for (auto _ : state) {
        bench::interleave({{"cache", cacheRun}, {"sameFormat", sameFormatRun}, {"plain", plainRun}});
        if (timings.failed().count("cache"))
            state.SkipWithError("the cache did not give back what it stored");
        state.SetIterationTime(timings.fastest("cache"));
    }
    const double cacheRate = static_cast<double>(rows) / timings.fastest("cache");
    const double plainRate = static_cast<double>(rows) / timings.fastest("plain");
    const double sameFormatRate = static_cast<double>(rows) / timings.fastest("sameFormat");
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["cacheRowsPerSecond"] = cacheRate;
    state.counters["plainRowsPerSecond"] = plainRate;
    state.counters["sameFormatRowsPerSecond"] = sameFormatRate;
    state.counters["cacheToPlainRate"] = cacheRate / plainRate;
    state.counters["cacheToSameFormatRate"] = cacheRate / sameFormatRate; // at least 0.9 expected
    state.counters["readOneEquityMs"] = readSeconds * 1000;
}
BENCHMARK(BM_StoreAndReadTwentyYears)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Runs the main thread's event loop until the condition holds, at most `seconds`; whether it holds.
bool spinUntil(const std::function<bool()>& condition, double seconds = 10)
{
    const auto start = Clock::now();
    while (!condition()) {
        if (secondsSince(start) > seconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

// The longest stall of the main thread, in seconds, while the sqlite3 shell holds the cache's write lock and the
// joined provider fetches an equity's twenty years of daily quotes, refreshes twenty equities (a snapshot bar and
// a row each) and searches; NaN when an answer fails or what they bring is not stored once the shell lets go.
double stallBesideAWriteLock()
{
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("QuoteCache.sqlite3"));
    const auto cache = std::make_shared<CacheQuoteProvider>(file);
    const auto source = std::make_shared<test::FakeQuoteSource>();
    const std::vector<Quote> years = dailyQuotes(0);
    source->script = [&](const QuoteQuery& query) {
        return Result<QuoteFetchResult>::success(
            {years, QuoteQuery::PriceAdjustment::marketNominal, std::nullopt, query.dateRange});
    };
    source->searchIds = {QStringLiteral("FOUND")};
    const auto smart = std::make_shared<SmartQuoteProvider>(source, cache);
    std::vector<std::shared_ptr<EquityInfo>> watched;
    for (int e = 0; e < 20; ++e) {
        auto equity = smart->equityInfo(QStringLiteral("EQ%1").arg(e));
        equity->setRecentTradingPeriod(DateRange{fullRange().upperBound, fullRange().upperBound.addingSeconds(kDay)});
        equity->setRecentDate(fullRange().upperBound.addingSeconds(kDay / 2));
        equity->setRecentPrice(Decimal(10 + e));
        watched.push_back(std::move(equity));
    }
    test::SqliteShell shell(file, folder.filePath(QStringLiteral("shell.txt")));
    if (!shell.run("BEGIN IMMEDIATE;"))
        return std::numeric_limits<double>::quiet_NaN();

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.nsecsElapsed());
        sinceTick.restart();
    });
    sinceTick.start();
    ticker.start(1);
    std::atomic<int> fetched = 0, refreshed = 0, searched = 0;
    const QuoteQuery query{watched.front(), fullRange(),
                           QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal}};
    smart->fetchQuotes(query, std::make_shared<PriceAdjuster>(smart),
                       [&](Result<QuoteFetchResult> result) { fetched = result.isSuccess() ? 1 : -1; });
    smart->refreshEquities(watched, [&](Result<void> result) { refreshed = result.isSuccess() ? 1 : -1; });
    smart->search(QStringLiteral("FOUND"),
                  [&](Result<QuoteProvider::Equities> result) { searched = result.isSuccess() ? 1 : -1; });
    const bool answered = spinUntil([&] { return fetched != 0 && refreshed != 0 && searched != 0; });
    spinUntil([] { return false; }, 0.02); // a last tick after the answers
    ticker.stop();
    // Less the timer's own millisecond.
    const double stall = std::max(0.0, double(longestGap) / 1e9 - 0.001);
    if (!answered || fetched != 1 || refreshed != 1 || searched != 1 || !shell.run("COMMIT;"))
        return std::numeric_limits<double>::quiet_NaN();
    const bool stored = spinUntil([&] {
        SQLiteResultSet rows = cache->database().executeQuery(
            QStringLiteral("SELECT count(*) FROM quotes WHERE intervalType = 11 AND priceType = 0"));
        return rows.next() && rows.int64ForColumn(0) == int64_t(watched.size()) &&
               cache->analyzeCoverage(query).missingQueries.empty();
    });
    return stored ? stall : std::numeric_limits<double>::quiet_NaN();
}

void BM_MainThreadStallBesideAWriteLock(benchmark::State& state)
{
    auto& timings = bench::Timings::shared();
    for (auto _ : state) {
        bench::repeat("stall", stallBesideAWriteLock);
        if (timings.failed().count("stall"))
            state.SkipWithError("an answer failed or was not stored once the lock was let go");
        state.SetIterationTime(timings.fastest("stall"));
    }
}
BENCHMARK(BM_MainThreadStallBesideAWriteLock)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The longest stall of the main thread, in seconds, while the sqlite3 shell holds the cache's lock (in each way a
// tool can: BEGIN IMMEDIATE, BEGIN EXCLUSIVE, exclusive locking mode) through opening a new file, opening a file of
// the previous version (which needs migrating) and Empty Quote Cache on a filled file; NaN when, once the shell
// lets go, the file is not opened, migrated or emptied.
double stallThroughOpeningMigrationAndEmptying()
{
    enum class Step { openNew, migrate, empty };
    double longest = 0;
    for (const char* hold :
         {"BEGIN IMMEDIATE;", "BEGIN EXCLUSIVE;", "PRAGMA locking_mode = EXCLUSIVE; BEGIN EXCLUSIVE; COMMIT;"}) {
        for (const Step step : {Step::openNew, Step::migrate, Step::empty}) {
            QTemporaryDir folder;
            const QString file = folder.filePath(QStringLiteral("QuoteCache.sqlite3"));
            if (step != Step::openNew) {
                auto earlier = std::make_shared<CacheQuoteProvider>(file);
                const auto equity = earlier->equityInfo(QStringLiteral("EQ0"));
                const std::vector<Quote> years = dailyQuotes(0);
                earlier->storeFetchResult(
                    {years, QuoteQuery::PriceAdjustment::marketNominal, std::nullopt, fullRange()},
                    {equity, fullRange(),
                     QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal}});
                if (step == Step::migrate)
                    earlier->database().setUserVersion(CacheQuoteProvider::currentSchemaVersion - 1);
            }
            const auto failed = [&](const char* what) {
                std::printf("  %s, step %d: %s\n", hold, int(step), what);
                return std::numeric_limits<double>::quiet_NaN();
            };
            auto shell = std::make_unique<test::SqliteShell>(file, folder.filePath(QStringLiteral("shell.txt")));
            if (!shell->run(hold))
                return failed("the shell could not take the lock");

            QElapsedTimer sinceTick;
            qint64 longestGap = 0;
            QTimer ticker;
            ticker.setTimerType(Qt::PreciseTimer);
            QObject::connect(&ticker, &QTimer::timeout, [&] {
                longestGap = std::max(longestGap, sinceTick.nsecsElapsed());
                sinceTick.restart();
            });
            sinceTick.start();
            ticker.start(1);
            std::shared_ptr<CacheQuoteProvider> cache;
            QTimer::singleShot(5, [&] {
                cache = std::make_shared<CacheQuoteProvider>(file);
                if (step == Step::empty)
                    cache->emptyWithoutWaiting();
            });
            spinUntil([&] { return cache != nullptr; }, 5);
            spinUntil([] { return false; }, 0.1); // the lock still held a while after
            ticker.stop();
            longest = std::max(longest, std::max(0.0, double(longestGap) / 1e9 - 0.001));

            shell.reset(); // lets go
            const bool done =
                cache && spinUntil([&] {
                    if (!cache->isOpen())
                        return false;
                    SQLiteResultSet rows =
                        cache->database().executeQuery(QStringLiteral("SELECT count(*) FROM quotes"));
                    if (cache->database().userVersion() != CacheQuoteProvider::currentSchemaVersion || !rows.next())
                        return false;
                    // A migrated file keeps its quotes; an emptied one has none.
                    return step == Step::openNew || (step == Step::empty) == (rows.int64ForColumn(0) == 0);
                });
            if (!done)
                return failed(!cache ? "no cache" : !cache->isOpen() ? "not opened" : "not migrated or emptied");
        }
    }
    return longest;
}

void BM_MainThreadStallThroughOpeningMigrationAndEmptying(benchmark::State& state)
{
    auto& timings = bench::Timings::shared();
    for (auto _ : state) {
        bench::repeat("openStall", stallThroughOpeningMigrationAndEmptying);
        if (timings.failed().count("openStall"))
            state.SkipWithError("the file was not opened, migrated or emptied once the lock was let go");
        state.SetIterationTime(timings.fastest("openStall"));
    }
}
BENCHMARK(BM_MainThreadStallThroughOpeningMigrationAndEmptying)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void reportFigures()
{
    // The cache's store rate over the same-format writer's: the writer's time over the cache's.
    bench::reportFigure(
        QStringLiteral("Quote cache store rate / same-format SQLite writer"),
        bench::Figure::ratioOf("sameFormat", "cache"),
        [](double ratio) { return QStringLiteral("%1").arg(ratio, 0, 'f', 2); }, QStringLiteral(">= 0.90"),
        [](double ratio) { return ratio >= 0.9; });
    bench::reportFigure(QStringLiteral("Longest main-thread stall while another program holds the cache's write lock "
                                       "(fetch, refresh, search)"),
                        bench::Figure::of("stall", 1000), bench::inUnit(QStringLiteral("ms"), 1),
                        QStringLiteral("<= 100 ms"), [](double ms) { return ms <= 100; });
    bench::reportFigure(QStringLiteral("Longest main-thread stall while another program holds the cache's lock "
                                       "(opening a new file, migrating, Empty Quote Cache; each lock kind)"),
                        bench::Figure::of("openStall", 1000), bench::inUnit(QStringLiteral("ms"), 1),
                        QStringLiteral("<= 100 ms"), [](double ms) { return ms <= 100; });
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the cache lives on the main thread
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    reportFigures();
    bench::reportFailures();
    return 0;
}
