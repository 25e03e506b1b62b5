/*
 * Tests SmartQuoteProvider, which joins a FakeQuoteSource with the SQLite quote cache. The tests
 * check that it answers what the cache covers, asks the source only for missing pieces, converts
 * between price adjustments, reloads the whole query when a new event appears, and stores answers
 * on the main thread. They also check that it keeps going when another connection holds the file
 * locked, and that it remembers whole cached answers until the file changes. RecordingCache wraps
 * the real cache to count reads, stores and deletes and to inject failures. The fixture's source
 * answers daily bars closing at 10 plus their day, so a list of closes names its days. Each fetch
 * pumps the event loop until exactly one completion arrives, and that completion must not run on
 * the main thread.
 */
#include "SmartQuoteProvider.h"

#include "FakeQuoteSource.h"
#include "PartialFetchError.h"
#include "PriceAdjuster.h"
#include "QuoteCacheTestSupport.h"
#include "QuoteProviderError.h"
#include "SQLiteDatabase.h"

#include "Dispatch.h"
#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Short names for the two adjustments most cases use.
constexpr auto N = PriceAdjustment::marketNominal;
constexpr auto S = PriceAdjustment::adjustedForSplits;
constexpr double kDay = 86'400;

// The cache, recording what the joined provider asks of it. Everything here runs on the main thread.
class RecordingCache : public CacheQuoteProvider {
public:
    using CacheQuoteProvider::CacheQuoteProvider;

    // Each override records its call and then forwards to the real cache, so the rows are really
    // written.
    void storeFetchResult(const QuoteFetchResult& result, const QuoteQuery& query) override
    {
        // The flag stays true once any store has run off the main thread; tests expect it to stay
        // false.
        storedOffMainThread = storedOffMainThread || !DispatchQueue::isMainThread();
        // The count goes up before the real store runs, so a store that then throws is still
        // counted.
        storedQueries.push_back(query);
        ++stores;
        CacheQuoteProvider::storeFetchResult(result, query);
    }
    void deleteQuotesAndCoverage(const EquityInfo& equity) override
    {
        ++deletes;
        CacheQuoteProvider::deleteQuotesAndCoverage(equity);
    }
    void storeEquity(const std::shared_ptr<EquityInfo>& equity) override
    {
        // The throw comes before the real store, so the failing equity gets no row; other ids are
        // stored normally.
        if (failingEquityId == equity->id())
            throw QuoteProviderError::dataInconsistency("Disk full.");
        storedEquityIds.push_back(equity->id());
        CacheQuoteProvider::storeEquity(equity);
    }
    void storeSnapshotQuote(const std::shared_ptr<EquityInfo>& equity) override
    {
        snapshotIds.push_back(equity->id());
        CacheQuoteProvider::storeSnapshotQuote(equity);
    }

    // Reads of the cache's rows and of its coverage, and what runs after each read of rows.
    QuoteFetchResult cachedFetchResult(const QuoteQuery& query) const override
    {
        // Rows and coverage reads share one counter, so reads > 0 means the cache was consulted at
        // all.
        ++reads;
        QuoteFetchResult result = CacheQuoteProvider::cachedFetchResult(query);
        // The hook runs after the rows are read but before they are handed back, so a test can
        // change the file between a read and whatever the provider does with it.
        if (afterReadingRows)
            afterReadingRows();
        return result;
    }
    CoverageAnalysis analyzeCoverage(const QuoteQuery& query) const override
    {
        ++reads;
        if (refusesReads)
            throw SQLiteError(SQLITE_BUSY, QStringLiteral("database is locked"));
        return CacheQuoteProvider::analyzeCoverage(query);
    }

    // Atomic because a test reads it from the completion, which runs off the main thread.
    std::atomic<int> stores = 0;
    // Mutable because the read overrides are const.
    mutable int reads = 0;
    // Reads fail as when another program holds the file locked past the wait.
    bool refusesReads = false;
    std::function<void()> afterReadingRows;
    int deletes = 0;
    bool storedOffMainThread = false;
    std::vector<QuoteQuery> storedQueries;
    std::vector<QString> storedEquityIds;
    std::vector<QString> snapshotIds;
    std::optional<QString> failingEquityId;
};

// The day a date falls on, counted from the tests' fixed day.
double dayOf(Date date)
{
    // Floor maps a date inside a day to that day: day(9.5) gives 9, and day(-0.5) gives -1.
    return std::floor(date.secondsSince(day(0)) / kDay);
}

// Daily bars over the range, each closing at 10 plus its day.
std::vector<Quote> barsOver(const DateRange& range)
{
    std::vector<Quote> bars;
    // Bars start at the lower bound and keep coming while their start is before the upper bound.
    // days(2, 5) gives three bars closing 12, 13 and 14. days(0, 9.5) gives ten bars, because day
    // 9 starts before 9.5.
    for (Date from = range.lowerBound; from < range.upperBound; from = from.addingSeconds(kDay)) {
        Quote bar;
        bar.fromDate = from;
        bar.toDate = from.addingSeconds(kDay);
        // The close is 10 plus the day, so the bar of day -1 closes at 9.
        bar.close = Decimal(int64_t(10 + dayOf(from)));
        bars.push_back(bar);
    }
    return bars;
}

std::vector<EquityEvent> eventsWithin(const DateRange& range, const std::vector<EquityEvent>& events)
{
    std::vector<EquityEvent> within;
    for (const EquityEvent& event : events)
        if (range.contains(event.date))
            within.push_back(event);
    return within;
}

EquityEvent dividendOn(double n)
{
    // A dividend of 1, stated in nominal prices.
    return {day(n), EquityEvent::Dividend{Decimal(1)}, N};
}

std::vector<double> closes(const std::vector<Quote>& quotes)
{
    std::vector<double> values;
    for (const Quote& quote : quotes)
        values.push_back(quote.close->toDouble());
    return values;
}

std::vector<double> sequence(double from, double to)
{
    std::vector<double> values;
    // Half-open: sequence(12, 15) is {12, 13, 14}, and from >= to gives an empty vector.
    for (double v = from; v < to; ++v)
        values.push_back(v);
    return values;
}

class SmartQuoteProviderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        // The fixture has its own recording cache on the file, rather than the helper header's
        // fixture.
        cache = std::make_shared<RecordingCache>(folder.filePath(QStringLiteral("QuoteCache.sqlite3")));
        smart = std::make_shared<SmartQuoteProvider>(source, cache);
        // The equity is asked of the joined provider, not of the source or the cache.
        equity = smart->equityInfo(QStringLiteral("ABC"));
        // The source answers quotes in the asked adjustment, with the events of `sourceEvents` in range.
        source->script = [this](const QuoteQuery& query) {
            // The bars are the same for every adjustment; only the answer's adjustment label
            // follows the query. Every answer is durable over the whole asked range.
            if (const auto* quotes = std::get_if<QuoteQuery::Quotes>(&query.seeking))
                return Result<QuoteFetchResult>::success({barsOver(query.dateRange), quotes->prices,
                                                          eventsWithin(query.dateRange, sourceEvents),
                                                          query.dateRange});
            // Subjects other than quotes get no quotes and no adjustment, only the events in
            // range.
            return Result<QuoteFetchResult>::success(
                {std::nullopt, std::nullopt, eventsWithin(query.dateRange, sourceEvents), query.dateRange});
        };
    }

    static QuoteQuery::Subject daily(PriceAdjustment prices)
    {
        return QuoteQuery::Quotes{QuoteInterval::oneDay, prices};
    }

    // Nominal daily bars over the days as if fetched before, with event coverage only when events are given.
    void cacheBars(double from, double to, std::optional<std::vector<EquityEvent>> events = std::nullopt)
    {
        const DateRange range = days(from, to);
        // Stored straight into the cache, as an earlier fetch would have left it; events set to
        // nullopt leave the equity without event coverage.
        cache->storeFetchResult({barsOver(range), N, events, range}, {equity, range, daily(N)});
        // The counters are reset so tests see only the stores their own fetches cause.
        cache->stores = 0;
        cache->storedQueries.clear();
    }

    Result<QuoteFetchResult> fetch(const QuoteQuery& query, std::shared_ptr<PriceAdjuster> adjuster = nullptr)
    {
        FetchOutcomes outcomes;
        // Unless a test passes its own, each fetch gets a fresh PriceAdjuster built on the joined
        // provider.
        smart->fetchQuotes(query, adjuster ? adjuster : std::make_shared<PriceAdjuster>(smart), outcomes.completion());
        if (!spinUntil([&] { return outcomes.count() == 1; })) {
            ADD_FAILURE() << "no answer";
            // Returns a failure so callers still get a result after the failed expectation.
            return Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable());
        }
        // The 20 ms wait lets a second completion arrive, so a duplicate answer is counted.
        spinFor(std::chrono::milliseconds(20)); // a second answer would show here
        EXPECT_EQ(outcomes.count(), 1u);
        EXPECT_FALSE(outcomes.anyOnMainThread());
        return outcomes.at(0);
    }

    QString cachePath() const { return folder.filePath(QStringLiteral("QuoteCache.sqlite3")); }

    // The closes a fetch answers, and whether it read the cache for them.
    std::pair<std::vector<double>, bool> fetchedCloses(const QuoteQuery& query)
    {
        // Reset first so that the second member reports only this fetch's reads.
        cache->reads = 0;
        const auto answer = fetch(query);
        if (answer.isFailure() || !answer.value().quotes) {
            ADD_FAILURE() << "no quotes: " << answer.errorText();
            return {{}, cache->reads > 0};
        }
        return {closes(*answer.value().quotes), cache->reads > 0};
    }

    size_t quoteFetchCount() const
    {
        size_t n = 0;
        for (const QuoteQuery& query : source->fetched())
            n += std::holds_alternative<QuoteQuery::Quotes>(query.seeking) ? 1 : 0;
        return n;
    }

    QTemporaryDir folder;
    std::shared_ptr<FakeQuoteSource> source = std::make_shared<FakeQuoteSource>();
    std::shared_ptr<RecordingCache> cache;
    std::shared_ptr<SmartQuoteProvider> smart;
    std::shared_ptr<EquityInfo> equity;
    std::vector<EquityEvent> sourceEvents;
};

} // namespace

// MARK: Fetching

TEST_F(SmartQuoteProviderTest, AFullyCoveredQuerySendsNothingToTheSourceAndWritesNothing)
{
    // The cache covers days 0 to 10, so days 2 to 5 come back as closes 12, 13 and 14 without the
    // source being asked.
    cacheBars(0, 10);
    const auto answer = fetch({equity, days(2, 5), daily(N)}).value();
    EXPECT_EQ(closes(*answer.quotes), sequence(12, 15));
    EXPECT_TRUE(answer.quotes->front().isCached);
    EXPECT_EQ(answer.prices, N);
    EXPECT_FALSE(answer.events);
    EXPECT_EQ(answer.durableDateRange, days(2, 5));
    EXPECT_EQ(source->fetchCount(), 0u);
    EXPECT_EQ(cache->stores, 0);
}

TEST_F(SmartQuoteProviderTest, PiecesHeldInAnotherAdjustmentAreConvertedAndStoredUnderTheQuery)
{
    // A 2-for-1 split on day 5, with event coverage, lets nominal bars be turned into
    // split-adjusted ones without asking the source.
    cacheBars(0, 10, std::vector<EquityEvent>{{day(5), EquityEvent::Split{Fraction{2, 1}}, N}});
    const QuoteQuery query{equity, days(0, 10), daily(S)};

    const auto first = fetch(query).value();
    // Closes before the split are halved (day 0: 10 to 5, day 4: 14 to 7); from day 5 on they stay
    // 15 to 19.
    std::vector<double> expected{5, 5.5, 6, 6.5, 7, 15, 16, 17, 18, 19};
    EXPECT_EQ(closes(*first.quotes), expected);
    EXPECT_EQ(first.prices, S);
    EXPECT_EQ(first.durableDateRange, days(0, 10));
    EXPECT_EQ(quoteFetchCount(), 0u) << "the events come from the cache and the source; no quotes are fetched";
    // Exactly one store is made under the split-adjusted query itself, so the converted bars
    // become cached in that adjustment.
    const auto splitAdjustedStores = std::count_if(cache->storedQueries.begin(), cache->storedQueries.end(),
                                                   [&](const QuoteQuery& stored) { return stored == query; });
    EXPECT_EQ(splitAdjustedStores, 1);

    // The counts after the first fetch are the baseline for the second, which must add nothing to
    // them.
    const size_t asked = source->fetchCount();
    const int stored = cache->stores;
    const auto second = fetch(query).value();
    EXPECT_EQ(closes(*second.quotes), expected);
    EXPECT_TRUE(second.quotes->front().isCached) << "answered as cached the second time";
    EXPECT_EQ(source->fetchCount(), asked);
    EXPECT_EQ(cache->stores, stored);
}

TEST_F(SmartQuoteProviderTest, AConvertedPieceEndingInsideABarLeavesThatBarsDayUncovered)
{
    // A portfolio's days end at midnight, the exchange's daily bars at the next open: the piece read for a
    // range takes in the bar that starts before the range's end. Stored under the range, that bar is left out,
    // so its day must stay uncovered in the query's adjustment, or the next read would answer without it.
    cacheBars(0, 10);
    // Both queries must answer days 0 to 9 (closes 10 to 19): the second proves that the first
    // left day 9 uncovered in the split-adjusted rows.
    EXPECT_EQ(closes(*fetch({equity, days(0, 9.5), daily(S)}).value().quotes), sequence(10, 20));
    EXPECT_EQ(closes(*fetch({equity, days(0, 10), daily(S)}).value().quotes), sequence(10, 20));
}

TEST_F(SmartQuoteProviderTest, CachedPiecesThatCannotBeConvertedAreAskedOfTheSource)
{
    // Bars kept only adjusted for dividends, as a chart in that adjustment leaves them: taking the dividend
    // back out needs the split-adjusted close before it, which the cache does not hold.
    constexpr auto SD = PriceAdjustment::adjustedForSplitsAndDividends;
    equity->setFirstTradeDate(day(0)); // the closes are asked from here on
    const DateRange range = days(0, 10);
    cache->storeFetchResult(
        {barsOver(range), SD, std::vector<EquityEvent>{{day(5), EquityEvent::Dividend{Decimal(1)}, SD}}, range},
        {equity, range, daily(SD)});
    // The source describes the same dividend in nominal terms.
    sourceEvents = {dividendOn(5)};

    const auto answer = fetch({equity, range, daily(N)});
    ASSERT_TRUE(answer.isSuccess()) << answer.errorText();
    EXPECT_EQ(answer.value().prices, N);
    // The close before the dividend came from the source (14, on day 4): earlier bars grow by 14/13.
    const auto converted = closes(*answer.value().quotes);
    ASSERT_EQ(converted.size(), 10u);
    // The factor is 14 over 13, where 13 is the close of 14 less the dividend of 1. Day 4's stored
    // close of 14 becomes 14 × 14 / 13, and day 5 keeps 15.
    EXPECT_NEAR(converted[4], 14.0 * 14 / 13, 1e-9);
    EXPECT_EQ(converted[5], 15);
    // At least one quote fetch is needed, because the cache alone lacks the close before the
    // dividend.
    EXPECT_GE(quoteFetchCount(), 1u);
}

TEST_F(SmartQuoteProviderTest, MissingPiecesAreFetchedInTheSourcesPiecesAndAllWrittenBeforeTheAnswer)
{
    // With 5-day pieces and days 10 to 12 cached, the missing days 0 to 10 are asked as 0-5 and
    // 5-10, and days 12 to 15 as one short piece.
    source->pieceLength = 5 * kDay;
    sourceEvents = {dividendOn(3)}; // no event coverage, so no reload
    cacheBars(10, 12);

    FetchOutcomes outcomes;
    // -1 stands for no answer yet.
    std::atomic<int> storedAtAnswer = -1;
    const auto record = outcomes.completion();
    smart->fetchQuotes({equity, days(0, 15), daily(N)}, std::make_shared<PriceAdjuster>(smart),
                       [&, record](Result<QuoteFetchResult> result) {
                           // Read inside the completion: all three stores must already have
                           // happened when the answer is handed over.
                           storedAtAnswer = cache->stores.load();
                           record(std::move(result));
                       });
    ASSERT_TRUE(spinUntil([&] { return outcomes.count() == 1; }));
    const auto answer = outcomes.at(0).value();

    EXPECT_EQ(closes(*answer.quotes), sequence(10, 25));
    EXPECT_FALSE(answer.events) << "a quote query answers quotes only";
    EXPECT_EQ(answer.durableDateRange, days(0, 15));
    std::vector<DateRange> asked;
    for (const QuoteQuery& query : source->fetched())
        asked.push_back(query.dateRange);
    EXPECT_EQ(asked, (std::vector<DateRange>{days(0, 5), days(5, 10), days(12, 15)}));
    EXPECT_EQ(storedAtAnswer, 3);
    EXPECT_FALSE(cache->storedOffMainThread);
    EXPECT_EQ(cache->deletes, 0);
    // Afterward the cache alone covers the whole query.
    EXPECT_TRUE(cache->analyzeCoverage({equity, days(0, 15), daily(N)}).missingQueries.empty());
}

// The answer is here when the cache cannot keep it at once: while another program holds the file's write lock, each
// fetch answers without waiting for it, the lock is said once however many answers meet it, and the answers are
// stored, in order, once it is free; a store that fails otherwise fails the fetch.
TEST_F(SmartQuoteProviderTest, AnAnswerTheCacheCannotStoreWhileAnotherProgramHoldsTheFileIsStoredOnceItIsFree)
{
    const QuoteQuery both{equity, days(0, 10), daily(N)};
    SQLiteDatabase other(cachePath());
    other.open();
    other.beginTransaction(); // holds the write lock
    // Stdout is captured across both fetches, to check that the lock warning is printed only once.
    testing::internal::CaptureStdout();
    for (const DateRange& range : {days(0, 5), days(5, 10)}) {
        const auto answer = fetch({equity, range, daily(N)});
        ASSERT_TRUE(answer.isSuccess()) << answer.errorText();
        EXPECT_EQ(closes(*answer.value().quotes), sequence(10 + dayOf(range.lowerBound), 10 + dayOf(range.upperBound)));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Quote cache database is in use by another program; what cannot "
                                                      "be stored now is stored once it is free: database is locked\n");
    // Read while the other connection still holds its transaction, so this shows what the lock
    // kept from being stored.
    EXPECT_EQ(cache->analyzeCoverage(both).missingQueries.size(), 1u) << "stored past the lock";
    other.rollback();
    // The deferred stores run once rollback lets the lock go; spinUntil gives them time.
    EXPECT_TRUE(spinUntil([&] { return cache->analyzeCoverage(both).missingQueries.empty(); }))
        << "not stored once the lock was let go";
    EXPECT_EQ(closes(*fetch(both).value().quotes), sequence(10, 20));
    // Only the two locked fetches reached the source; the third was answered from the cache.
    EXPECT_EQ(source->fetchCount(), 2u);

    // An equity store that throws something other than a lock error fails the fetch with its own
    // message, and days 20 to 25 stay uncovered.
    cache->failingEquityId = QStringLiteral("ABC");
    const auto failed = fetch({equity, days(20, 25), daily(N)});
    cache->failingEquityId.reset();
    ASSERT_TRUE(failed.isFailure());
    EXPECT_EQ(failed.errorText(), "Disk full.");
    EXPECT_EQ(cache->analyzeCoverage({equity, days(20, 25), daily(N)}).missingQueries.size(), 1u) << "kept";
}

// A read that another program's lock refuses is a miss, asked of the source; a reload whose stale rows the lock
// keeps from being deleted asks the source for the whole query, and the rows are deleted before its answer is
// stored, once the lock is free.
TEST_F(SmartQuoteProviderTest, WhatAnotherProgramsLockKeepsFromBeingReadOrDeletedIsAskedOfTheSource)
{
    cacheBars(0, 10, std::vector<EquityEvent>{dividendOn(2)});
    // Coverage reads now throw SQLITE_BUSY, so days 2 to 5 must come from the source even though
    // the cache holds them.
    cache->refusesReads = true;
    testing::internal::CaptureStdout();
    const auto missed = fetch({equity, days(2, 5), daily(N)});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Quote cache database is in use by another program; what cannot "
                                                      "be stored now is stored once it is free: database is locked\n");
    cache->refusesReads = false;
    ASSERT_TRUE(missed.isSuccess()) << missed.errorText();
    EXPECT_EQ(closes(*missed.value().quotes), sequence(12, 15));
    EXPECT_FALSE(missed.value().quotes->front().isCached);
    EXPECT_EQ(quoteFetchCount(), 1u);

    // The day-15 dividend is not among the covered events, so the fetch over days 0 to 20 must
    // reload. The transaction keeps the stale rows from being deleted in time.
    sourceEvents = {dividendOn(2), dividendOn(15)};
    SQLiteDatabase other(cachePath());
    other.open();
    other.beginTransaction();
    const QuoteQuery query{equity, days(0, 20), daily(N)};
    const auto reloaded = fetch(query);
    ASSERT_TRUE(reloaded.isSuccess()) << reloaded.errorText();
    EXPECT_EQ(closes(*reloaded.value().quotes), sequence(10, 30));
    EXPECT_FALSE(reloaded.value().quotes->front().isCached) << "the stale rows are not read";
    std::vector<DateRange> asked;
    for (const QuoteQuery& fetched : source->fetched())
        asked.push_back(fetched.dateRange);
    // In order: the earlier refused read, the missing piece 10-20 that brought the new event, and
    // then the whole query.
    EXPECT_EQ(asked, (std::vector<DateRange>{days(2, 5), days(10, 20), days(0, 20)}));
    other.rollback();
    // After rollback, the stale rows are deleted and the reload's answer is stored.
    EXPECT_TRUE(spinUntil([&] { return cache->analyzeCoverage(query).missingQueries.empty(); }));
    EXPECT_EQ(closes(*fetch(query).value().quotes), sequence(10, 30));
    // Three fetches in all, the same as before: the last answer came from the cache.
    EXPECT_EQ(source->fetchCount(), 3u) << "answered from the cache, with no further reload";
}

TEST_F(SmartQuoteProviderTest, ABarAnAnswerBringsFromBeforeItsRangeIsMergedOnlyWhenNoPieceHoldsIt)
{
    // The quote service answers a piece with the bar that starts before it as well: a partial copy, here
    // closing at 100 plus its day. The piece whose range the bar starts in holds it whole; only a bar from
    // before the whole query, which no piece holds, is kept, and once.
    const auto script = source->script;
    // Each answer is prefixed with the bar of the day before its lower bound, its close raised by
    // 90 and marked partial.
    source->script = [script](const QuoteQuery& query) {
        Result<QuoteFetchResult> answer = script(query);
        Quote before = barsOver(days(dayOf(query.dateRange.lowerBound) - 1, dayOf(query.dateRange.lowerBound))).front();
        before.close = *before.close + Decimal(90);
        before.isPartial = true;
        answer.value().quotes->insert(answer.value().quotes->begin(), before);
        return answer;
    };
    struct Case {
        const char* name;
        std::optional<DateRange> cached;
        std::optional<double> pieceLength;
        std::vector<double> closes;
    };
    std::vector<double> fromTheDayBefore{100};
    for (double close : sequence(11, 22))
        fromTheDayBefore.push_back(close);
    const std::vector<Case> cases{
        {"after the cached days", days(0, 10), std::nullopt, sequence(10, 22)},
        {"between the cached days and another piece", days(0, 5), 3 * kDay, sequence(10, 22)},
        {"from the source alone", std::nullopt, 5 * kDay, fromTheDayBefore},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an equity with no cached rows, so cases do not share rows.
        cache->deleteQuotesAndCoverage(*equity);
        if (c.cached)
            cacheBars(dayOf(c.cached->lowerBound), dayOf(c.cached->upperBound));
        source->pieceLength = c.pieceLength;
        const auto answer = fetch({equity, days(c.cached ? 0 : 1, 12), daily(N)}).value();
        EXPECT_EQ(closes(*answer.quotes), c.closes);
        if (c.cached) {
            // The query starts at day 0, so the last cached day's bar sits at index upper bound
            // minus one; day 9 is index 9 in the first case.
            const Quote& lastCached = answer.quotes->at(size_t(dayOf(c.cached->upperBound)) - 1);
            EXPECT_TRUE(lastCached.isCached && !lastCached.isPartial) << "the cache's whole bar";
        }
    }
}

TEST_F(SmartQuoteProviderTest, AnEventQueryAnswersTheEventsInDateOrder)
{
    // The source gives the events out of date order (day 3, then day 1).
    sourceEvents = {dividendOn(3), {day(1), EquityEvent::Split{Fraction{3, 1}}, N}};
    const auto answer = fetch({equity, days(0, 10), QuoteQuery::EventsWithoutAdjustment{}}).value();
    EXPECT_FALSE(answer.quotes);
    EXPECT_FALSE(answer.prices);
    ASSERT_TRUE(answer.events);
    ASSERT_EQ(answer.events->size(), 2u);
    EXPECT_EQ(answer.events->at(0).date, day(1));
    EXPECT_EQ(answer.events->at(1).date, day(3));
}

TEST_F(SmartQuoteProviderTest, AnEventNewerThanTheCoveredEventsReloadsTheWholeQueryOnce)
{
    // Cached event coverage holds only the day-2 dividend; the source also has one on day 15.
    cacheBars(0, 10, std::vector<EquityEvent>{dividendOn(2)});
    sourceEvents = {dividendOn(2), dividendOn(15)};

    const auto answer = fetch({equity, days(0, 20), daily(N)}).value();

    std::vector<DateRange> asked;
    for (const QuoteQuery& query : source->fetched())
        asked.push_back(query.dateRange);
    // The missing piece 10-20 brings the day-15 dividend, which triggers one delete and a fetch of
    // the whole query.
    EXPECT_EQ(asked, (std::vector<DateRange>{days(10, 20), days(0, 20)})) << "the piece, then the whole query";
    EXPECT_EQ(cache->deletes, 1);
    ASSERT_EQ(cache->storedQueries.size(), 1u) << "what was gathered before the reload is not written";
    EXPECT_EQ(cache->storedQueries.front().dateRange, days(0, 20));
    EXPECT_EQ(closes(*answer.quotes), sequence(10, 30));
    EXPECT_FALSE(answer.quotes->front().isCached);
    EXPECT_EQ(answer.durableDateRange, days(0, 20));
}

TEST_F(SmartQuoteProviderTest, AFailedPieceFailsTheFetchWithTheErrorMergedLastAndWritesNothing)
{
    // holdsAnswers keeps each piece's answer until release is called with its index, so the test
    // chooses the order in which answers arrive.
    source->pieceLength = 5 * kDay;
    source->holdsAnswers = true;
    const auto script = source->script;
    source->script = [script](const QuoteQuery& query) {
        if (query.dateRange == days(5, 10))
            return Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable());
        if (query.dateRange == days(10, 15))
            return Result<QuoteFetchResult>::failure(QuoteProviderError::dataInconsistency("Late."));
        return script(query);
    };
    struct Case {
        std::vector<size_t> releaseOrder;
        QuoteProviderError expected;
    };
    // Pieces 0-5, 5-10 and 10-15 are indices 0, 1 and 2. The failing piece released last supplies
    // the error: piece 2 ("Late.") in the first case, piece 1 in the second.
    const std::vector<Case> cases{{{0, 1, 2}, QuoteProviderError::dataInconsistency("Late.")},
                                  {{0, 2, 1}, QuoteProviderError::notAvailable()}};
    for (const Case& c : cases) {
        // heldCount keeps growing across cases, so this case's pieces are indexed from where the
        // last one left off.
        const size_t first = source->heldCount();
        FetchOutcomes outcomes;
        smart->fetchQuotes({equity, days(0, 15), daily(N)}, std::make_shared<PriceAdjuster>(smart),
                           outcomes.completion());
        ASSERT_EQ(source->heldCount(), first + 3);
        for (size_t piece : c.releaseOrder)
            source->release(first + piece);
        ASSERT_TRUE(spinUntil([&] { return outcomes.count() == 1; }));
        const std::exception_ptr error = outcomes.at(0).error();
        EXPECT_EQ(Result<int>::errorAs<QuoteProviderError>(PartialFetchError::causeOf(error)), c.expected)
            << outcomes.at(0).errorText();
        EXPECT_EQ(outcomes.at(0).errorText(), c.expected.what());
        // The piece that came goes with the error.
        const auto part = PartialFetchError::partOf(error);
        ASSERT_TRUE(part && part->quotes);
        // The part is the one piece that succeeded, days 0 to 5.
        EXPECT_EQ(closes(*part->quotes), sequence(10, 15));
    }
    EXPECT_EQ(cache->stores, 0);
}

TEST_F(SmartQuoteProviderTest, AFetchWhoseSourceCannotBeReachedCarriesWhatTheCacheHolds)
{
    // The cache covers days 0 to 10, the rest of the query is asked of a source that is not there.
    cacheBars(0, 10, std::vector<EquityEvent>{dividendOn(3)});
    // Every source request fails, so whatever an answer carries can only come from the cache.
    source->script = [](const QuoteQuery&) {
        return Result<QuoteFetchResult>::failure(QuoteProviderError::dataInconsistency("Could not connect."));
    };
    struct Case {
        const char* name;
        QuoteQuery query;
        std::optional<std::vector<double>> partCloses; // none: no part at all
    };
    const std::vector<Case> cases{
        {"a price query reaching past the cache", {equity, days(0, 15), daily(N)}, sequence(10, 20)},
        {"a price query starting before it", {equity, days(-5, 5), daily(N)}, sequence(10, 15)},
        {"a price query beside it", {equity, days(12, 15), daily(N)}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = fetch(c.query);
        ASSERT_TRUE(answer.isFailure());
        EXPECT_EQ(answer.errorText(), "Could not connect.");
        const auto part = PartialFetchError::partOf(answer.error());
        if (!c.partCloses) {
            EXPECT_EQ(part, nullptr);
            continue;
        }
        ASSERT_TRUE(part && part->quotes);
        EXPECT_EQ(closes(*part->quotes), *c.partCloses);
        EXPECT_EQ(part->prices, N);
        EXPECT_TRUE(std::all_of(part->quotes->begin(), part->quotes->end(), [](const Quote& q) { return q.isCached; }));
        // A part is entirely cached, yet it answers nothing durably.
        EXPECT_TRUE(part->durableDateRange.isEmpty()) << "a part answers nothing durably";
    }

    // An event query carries the cached events alike.
    const auto events = fetch({equity, days(0, 15), QuoteQuery::EventsOnly{N}});
    ASSERT_TRUE(events.isFailure());
    const auto part = PartialFetchError::partOf(events.error());
    ASSERT_TRUE(part && part->events);
    EXPECT_EQ(*part->events, std::vector<EquityEvent>{dividendOn(3)});
    EXPECT_EQ(cache->stores, 0);
}

TEST_F(SmartQuoteProviderTest, BarsAnotherConnectionStoredAreReadForAnEquityAskedForBeforeItHadARow)
{
    // `equity` was asked for while the file had no row for it. Another cache on the file (another process's)
    // then stores its January bars, the weekdays' of 2024; the source fails the second of its pieces.
    const auto january = [](int dayOfMonth) { return Date(1'704'067'200.0 + (dayOfMonth - 1) * kDay); };
    const DateRange month{january(1), january(32)};
    std::vector<Quote> weekdayBars;
    for (const Quote& bar : barsOver(month))
        if (std::int64_t(bar.fromDate.secondsSince(january(1)) / kDay) % 7 < 5) // the 1st was a Monday
            weekdayBars.push_back(bar);
    {
        // The block ends the other provider's lifetime before the fetch; its rows stay in the
        // file.
        const auto other = std::make_shared<CacheQuoteProvider>(cachePath());
        other->storeFetchResult({weekdayBars, N, std::nullopt, month}, {other->equityInfo("ABC"), month, daily(N)});
    }
    source->pieceLength = 5 * kDay;
    // The failure on the 15th would hit only if the joined provider missed the file's rows and
    // asked the source for the range.
    const auto script = [script = source->script, failing = january(15)](const QuoteQuery& query) {
        return query.dateRange.lowerBound == failing
                   ? Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable())
                   : script(query);
    };
    source->script = script;
    const QuoteQuery query{equity, {january(10), january(20)}, daily(N)};

    const auto answer = fetch(query);
    ASSERT_TRUE(answer.isSuccess()) << answer.errorText();

    // What a provider made now on the file answers.
    const auto freshSource = std::make_shared<FakeQuoteSource>();
    freshSource->pieceLength = source->pieceLength;
    freshSource->script = script;
    // A second provider on the file, with its own source, must answer the same closes from the
    // cache.
    const auto fresh =
        std::make_shared<SmartQuoteProvider>(freshSource, std::make_shared<CacheQuoteProvider>(cachePath()));
    FetchOutcomes outcomes;
    fresh->fetchQuotes({fresh->equityInfo("ABC"), query.dateRange, daily(N)}, std::make_shared<PriceAdjuster>(fresh),
                       outcomes.completion());
    ASSERT_TRUE(spinUntil([&] { return outcomes.count() == 1; }));
    ASSERT_TRUE(outcomes.at(0).isSuccess()) << outcomes.at(0).errorText();
    EXPECT_EQ(closes(*answer.value().quotes), closes(*outcomes.at(0).value().quotes));
    // January 10 to 19 is offsets 9 to 18 from the Monday. Dropping offsets 12 and 13 (the
    // weekend) leaves 8 bars.
    EXPECT_EQ(answer.value().quotes->size(), 8u);
    EXPECT_EQ(source->fetchCount(), 0u) << "the file covers the range";
}

TEST_F(SmartQuoteProviderTest, NoReversedRangeIsEverAnswered)
{
    struct Case {
        const char* name;
        bool splitsIntoNothing;
        std::optional<DateRange> sourceDurable; // backwards when given
        DateRange expected;
    };
    // A source that splits into no pieces gives the empty range at the distant past. A backwards
    // range from day 5 to day 0 becomes an empty range at day 5.
    const std::vector<Case> cases{
        {"a source that splits a piece into none", true, std::nullopt, DateRange::emptyAtDistantPast()},
        {"a source answer whose durable range runs backwards", false, DateRange{day(5), day(0)}, days(5, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        source->splitsIntoNothing = c.splitsIntoNothing;
        source->script = [durable = c.sourceDurable](const QuoteQuery& query) {
            return Result<QuoteFetchResult>::success(
                {barsOver(query.dateRange), N, std::nullopt, durable.value_or(query.dateRange)});
        };
        const auto answer = fetch({equity, days(0, 5), daily(N)}).value();
        EXPECT_EQ(answer.durableDateRange, c.expected);
        EXPECT_LE(answer.durableDateRange.lowerBound, answer.durableDateRange.upperBound);
    }
}

// MARK: Remembered answers

TEST_F(SmartQuoteProviderTest, APriceQueryTheCacheAnswersWholeIsAnsweredAgainWithoutReadingIt)
{
    cacheBars(0, 10);
    const QuoteQuery query{equity, days(2, 5), daily(N)};
    // answerAtHand returns the remembered answer for a query, or null if there is none.
    EXPECT_EQ(smart->answerAtHand(query), nullptr) << "nothing before a fetch";

    cache->reads = 0;
    const auto first = fetch(query).value();
    EXPECT_GT(cache->reads, 0);
    const auto atHand = smart->answerAtHand(query);
    ASSERT_NE(atHand, nullptr);
    // While it stands, repeated calls hand out the same pointer.
    EXPECT_EQ(smart->answerAtHand(query), atHand) << "the same object while it stands";
    EXPECT_EQ(*atHand, first);

    cache->reads = 0;
    const auto second = fetch(query).value();
    EXPECT_EQ(cache->reads, 0) << "answered from memory";
    EXPECT_EQ(second, first);
    EXPECT_EQ(closes(*second.quotes), sequence(12, 15));
    EXPECT_EQ(source->fetchCount(), 0u);

    // The answer is one query's: none that differs in what it asks for is answered with it.
    const std::vector<std::pair<const char*, QuoteQuery>> others{
        {"other days", {equity, days(2, 6), daily(N)}},
        {"another adjustment", {equity, days(2, 5), daily(S)}},
        {"another interval", {equity, days(2, 5), QuoteQuery::Quotes{QuoteInterval::oneWeek, N}}},
        {"another equity", {smart->equityInfo(QStringLiteral("XYZ")), days(2, 5), daily(N)}},
    };
    for (const auto& [name, other] : others)
        EXPECT_EQ(smart->answerAtHand(other), nullptr) << name;
}

TEST_F(SmartQuoteProviderTest, EveryWriteToTheCacheFileMakesTheNextFetchReadItAgain)
{
    cacheBars(0, 10);
    const QuoteQuery query{equity, days(2, 5), daily(N)};
    SQLiteDatabase otherConnection(cachePath()); // as another window or process writes the file
    otherConnection.open();
    // Overwrites one day's bar with a given close through the cache.
    const auto storeClose = [this](double n, int64_t close) {
        auto bars = barsOver(days(n, n + 1));
        bars.front().close = Decimal(close);
        cache->storeFetchResult({bars, N, std::nullopt, days(n, n + 1)}, {equity, days(n, n + 1), daily(N)});
    };
    struct Case {
        const char* name;
        std::function<void()> write;
        std::vector<double> closes; // what the next fetch answers
    };
    const std::vector<Case> cases{
        {"a fetch's answer stored", [&] { storeClose(3, 99); }, {12, 99, 14}},
        {"a snapshot quote stored",
         [&] {
             // A recent date of 9.5 falls inside the cached days.
             equity->setRecentDate(day(9.5));
             equity->setRecentPrice(Decimal(7));
             cache->storeSnapshotQuote(equity);
         },
         {12, 99, 14}},
        {"the equity stored", [&] { cache->storeEquity(equity); }, {12, 99, 14}},
        {"a commit through another connection",
         [&] { otherConnection.executeUpdate(QStringLiteral("UPDATE quotes SET close = 77 WHERE close = 14")); },
         {12, 99, 77}},
        {"the equity's quotes deleted", [&] { cache->deleteQuotesAndCoverage(*equity); }, {12, 13, 14}},
        {"the cache emptied",
         [&] {
             // The rows are deleted behind the provider's back, so its map of row ids is cleared
             // to match.
             cache->equityRowIdsById().clear();
             cache->database().executeStatements(QStringLiteral(
                 "DELETE FROM equities;\nDELETE FROM quotes;\nDELETE FROM events;\nDELETE FROM coverage;"));
         },
         {12, 13, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fetch(query);
        fetch(query); // the second one at least is read whole from the cache
        ASSERT_NE(smart->answerAtHand(query), nullptr);
        // Reads nothing only if the answer is remembered.
        ASSERT_FALSE(fetchedCloses(query).second) << "remembered before the write";

        c.write();
        // The write must drop the remembered answer at once, before the next fetch.
        EXPECT_EQ(smart->answerAtHand(query), nullptr);
        const auto [answered, readTheCache] = fetchedCloses(query);
        EXPECT_TRUE(readTheCache);
        EXPECT_EQ(answered, c.closes);
    }
}

TEST_F(SmartQuoteProviderTest, AnAnswerReadBeforeAWriteIsNotHandedOutAfterIt)
{
    const QuoteQuery query{equity, days(2, 5), daily(N)};
    SQLiteDatabase otherConnection(cachePath());
    otherConnection.open();
    struct Case {
        const char* name;
        int64_t newClose;
        bool whileReading; // written between the cache's reads, else once they are done
    };
    // Another process may commit between two reads of the cache; this one writes after the answer is read and
    // before it is remembered.
    const std::vector<Case> cases{{"another connection's commit while the rows are read", 77, true},
                                  {"a store before the answer is remembered", 88, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // cacheBars writes the closes 10 to 19 again, which gives day 3 its close of 13 back for
        // this case's UPDATE.
        cacheBars(0, 10);
        // The UPDATE goes through another connection, so only the file's change can tell the
        // provider that its read is stale.
        const auto write = [&] {
            otherConnection.executeUpdate(QStringLiteral("UPDATE quotes SET close = ? WHERE close = 13"), {c.newClose});
        };
        if (c.whileReading)
            cache->afterReadingRows = [&] {
                cache->afterReadingRows = nullptr;
                write();
            };
        FetchOutcomes outcomes;
        // The cache is read during this call, so a write made right after it falls between the
        // read and the remembering.
        smart->fetchQuotes(query, std::make_shared<PriceAdjuster>(smart), outcomes.completion()); // reads at once
        if (!c.whileReading)
            write();
        ASSERT_TRUE(spinUntil([&] { return outcomes.count() == 1; }));
        spinFor(std::chrono::milliseconds(20)); // the answer is remembered, or not, meanwhile
        // The answer itself is what was read, with the old close 13.
        EXPECT_EQ(closes(*outcomes.at(0).value().quotes), (std::vector<double>{12, 13, 14})) << "as read";

        EXPECT_EQ(smart->answerAtHand(query), nullptr);
        // The next fetch reads the file again and finds the new close for day 3.
        EXPECT_EQ(fetchedCloses(query).first, (std::vector<double>{12, double(c.newClose), 14}));
    }
}

TEST_F(SmartQuoteProviderTest, QueriesTheCacheDoesNotAnswerWholeAndOtherSubjectsAreNeverRemembered)
{
    // The source's answers for days 5 to 10 are never durable, so the cache never covers them.
    const auto script = source->script;
    source->script = [script](const QuoteQuery& query) {
        Result<QuoteFetchResult> answer = script(query);
        // Answers starting in days 5 to 10 get an empty durable range, so the cache never covers
        // those days.
        if (answer.isSuccess() && days(5, 10).contains(query.dateRange.lowerBound))
            answer.value().durableDateRange = DateRange::emptyAtDistantPast();
        // The fixture's source gives no quotes for subjects other than quotes; this one gives bars
        // for the current period.
        if (answer.isSuccess() && std::holds_alternative<QuoteQuery::CurrentPeriodQuotes>(query.seeking))
            answer.value().quotes = barsOver(query.dateRange);
        return answer;
    };
    cacheBars(0, 5, std::vector<EquityEvent>{dividendOn(2)});
    struct Case {
        const char* name;
        QuoteQuery query;
        bool asksTheSource; // every time
    };
    const std::vector<Case> cases{
        {"a price query with a piece the cache lacks", {equity, days(3, 8), daily(N)}, true},
        {"an event query", {equity, days(1, 4), QuoteQuery::EventsWithoutAdjustment{}}, false},
        {"the current period's quotes", {equity, days(11, 12), QuoteQuery::CurrentPeriodQuotes{}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int k = 0; k < 3; ++k) { // the first fetch may store what the later ones read
            SCOPED_TRACE(k);
            const size_t asked = source->fetchCount();
            cache->reads = 0;
            const auto answer = fetch(c.query);
            ASSERT_TRUE(answer.isSuccess()) << answer.errorText();
            EXPECT_GT(cache->reads, 0);
            // None of these answers is remembered, even after an earlier fetch stored what a later
            // one reads.
            EXPECT_EQ(smart->answerAtHand(c.query), nullptr);
            if (c.asksTheSource) {
                EXPECT_GT(source->fetchCount(), asked);
            }
        }
    }
}

// MARK: Equities

TEST_F(SmartQuoteProviderTest, SearchStoresEveryEquityAndNamesTheJoinedProviderUntilAStoreFails)
{
    struct Case {
        std::optional<QString> failing;
        std::vector<QString> stored;
    };
    // With B failing, A is stored and B throws, so C is never stored.
    const std::vector<Case> cases{{std::nullopt, {"A", "B", "C"}}, {QString("B"), {"A"}}};
    for (const Case& c : cases) {
        cache->failingEquityId = c.failing;
        cache->storedEquityIds.clear();
        source->searchIds = {"A", "B", "C"};
        std::optional<Result<QuoteProvider::Equities>> answer;
        std::atomic<bool> answered = false;
        QuoteProvider::Equities held{source->equityInfo("A"), source->equityInfo("B"), source->equityInfo("C")};
        // The held objects start bound to the source, so the check below shows which ones the
        // joined provider rebound.
        for (const auto& e : held)
            e->setQuoteProvider(source);
        smart->search(QStringLiteral("x"), [&](Result<QuoteProvider::Equities> result) {
            answer = std::move(result);
            answered = true;
        });
        ASSERT_TRUE(spinUntil([&] { return answered.load(); }));

        EXPECT_EQ(cache->storedEquityIds, c.stored);
        if (c.failing) {
            EXPECT_EQ(answer->errorAs<QuoteProviderError>(), QuoteProviderError::dataInconsistency("Disk full."));
        } else {
            ASSERT_TRUE(answer->isSuccess());
            EXPECT_EQ(answer->value(), held) << "the source's objects, in its order";
        }
        for (const auto& e : held) {
            const bool stored = std::find(c.stored.begin(), c.stored.end(), e->id()) != c.stored.end();
            // Only equities whose store succeeded are bound to the joined provider.
            EXPECT_EQ(e->quoteProvider().lock() == smart, stored) << e->id().toStdString();
        }
    }
}

TEST_F(SmartQuoteProviderTest, RefreshStoresSnapshotsButClearsATradingPeriodTheRecentDateHasLeft)
{
    auto current = smart->equityInfo(QStringLiteral("NOW"));
    // NOW's recent date (day 0.5) lies inside its trading period; OLD's (day 2) lies past it.
    current->setRecentTradingPeriod(days(0, 1));
    current->setRecentDate(day(0.5));
    current->setRecentPrice(Decimal(7));
    auto stale = smart->equityInfo(QStringLiteral("OLD"));
    stale->setRecentTradingPeriod(days(0, 1));
    stale->setRecentDate(day(2));
    stale->setRecentPrice(Decimal(5));

    std::optional<Result<void>> answer;
    std::atomic<bool> answered = false;
    smart->refreshEquities({current, stale}, [&](Result<void> result) {
        answer = std::move(result);
        answered = true;
    });
    ASSERT_TRUE(spinUntil([&] { return answered.load(); }));
    ASSERT_TRUE(answer->isSuccess());
    // Only NOW gets a snapshot. OLD's trading period is cleared, and OLD is stored once as an
    // equity.
    EXPECT_EQ(cache->snapshotIds, std::vector<QString>{"NOW"});
    EXPECT_EQ(current->recentTradingPeriod(), days(0, 1));
    EXPECT_FALSE(stale->recentTradingPeriod());
    EXPECT_EQ(std::count(cache->storedEquityIds.begin(), cache->storedEquityIds.end(), QString("OLD")), 1);
    EXPECT_EQ(std::count(cache->storedEquityIds.begin(), cache->storedEquityIds.end(), QString("NOW")), 2)
        << "the snapshot stores its equity first";
}

TEST_F(SmartQuoteProviderTest, AnEquityTheSourceHasNotDescribedComesFromTheCache)
{
    const Currency eur = *Currency::byCode("EUR");
    const Currency usd = *Currency::byCode("USD");
    for (const char* id : {"XYZ", "FX EUR/USD"}) {
        // The rows are written through the cache alone, so the source has not described these
        // equities.
        auto row = cache->equityInfo(id);
        row->setName(QStringLiteral("Cached"));
        row->setCurrency(eur);
        cache->storeEquity(row);
    } // the objects go; their rows stay

    auto equity = smart->equityInfo(QStringLiteral("XYZ"));
    EXPECT_TRUE(equity->isAuthoritative());
    EXPECT_EQ(equity->name(), QString("Cached"));
    EXPECT_EQ(equity->quoteProvider().lock(), smart);
    // The source hands out the same object, so both providers share one object for XYZ.
    EXPECT_EQ(source->equityInfo(QStringLiteral("XYZ")), equity);

    auto pair = smart->currencyPairEquityInfo(eur, usd);
    EXPECT_EQ(pair->name(), QString("Cached"));
    // The name comes from the cached row, but the currency is the pair's target.
    EXPECT_EQ(pair->currency(), usd) << "the target currency, not the cached row's";
    EXPECT_EQ(pair->quoteProvider().lock(), smart);
}
