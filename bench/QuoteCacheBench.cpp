// Stores twenty years of daily quotes for a hundred equities in the quote cache, reads one equity's twenty
// years back through the coverage analysis, and bulk-inserts the same rows into a plain SQLite table with one
// prepared statement in one transaction, so the cache's store rate can be set against SQLite's own.
#include "CacheQuoteProvider.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>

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

void BM_StoreAndReadTwentyYears(benchmark::State& state)
{
    std::vector<std::vector<Quote>> all;
    size_t rows = 0;
    for (int e = 0; e < kEquities; ++e) {
        all.push_back(dailyQuotes(e));
        rows += all.back().size();
    }
    const QuoteQuery::Quotes daily{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal};

    for (auto _ : state) {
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
        auto start = Clock::now();
        for (int e = 0; e < kEquities; ++e)
            cache->storeFetchResult(results[e], QuoteQuery{equities[e], fullRange(), daily});
        const double storeSeconds = secondsSince(start);

        start = Clock::now();
        const QuoteQuery query{equities[kEquities / 2], fullRange(), daily};
        const auto analysis = cache->analyzeCoverage(query);
        size_t read = 0;
        for (const QuoteQuery& piece : analysis.cachedQueries)
            read += cache->cachedFetchResult(piece).quotes.value_or(std::vector<Quote>{}).size();
        const double readSeconds = secondsSince(start);
        if (read != all[kEquities / 2].size() || !analysis.missingQueries.empty())
            state.SkipWithError("the cache did not give back what it stored");

        const double plainSeconds = plainInsertSeconds(folder.filePath(QStringLiteral("Plain.sqlite3")), all);
        state.SetIterationTime(storeSeconds);
        const double cacheRate = static_cast<double>(rows) / storeSeconds;
        const double plainRate = static_cast<double>(rows) / plainSeconds;
        state.counters["rows"] = static_cast<double>(rows);
        state.counters["cacheRowsPerSecond"] = cacheRate;
        state.counters["plainRowsPerSecond"] = plainRate;
        state.counters["cacheToPlainRate"] = cacheRate / plainRate; // at least 0.5 expected
        state.counters["readOneEquityMs"] = readSeconds * 1000;
    }
}
BENCHMARK(BM_StoreAndReadTwentyYears)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv); // the cache lives on the main thread
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
