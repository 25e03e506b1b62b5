/*
 * Exercises the cache quote provider's coverage analysis, its reads of cached quote and event
 * rows, its fetch entry point and its use across threads, against the QuoteCacheTest fixture's
 * database. Tests fill that database through insertCoverage, raw SQL or storeFetchResult. Helpers
 * render each analysed piece as text such as "[1, 4) quotes 31 adjustedForSplits", so table-driven
 * cases compare whole ordered lists. expectTiling checks that the cached, adjustable and missing
 * pieces together cover the query with no gap or overlap. Delivery records where a fetch
 * completion ran and what it received, and UnusedAdjuster fails if the cache ever asks for an
 * adjustment.
 */
#include "QuoteCacheTestSupport.h"

#include "Dispatch.h"
#include "EventLoop.h"
#include "PriceAdjuster.h"
#include "QuoteProviderError.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <optional>
#include <sstream>
#include <string>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Short aliases keep the case tables readable; every row's prices column below takes one of these
// four.
constexpr auto N = PriceAdjustment::marketNominal;
constexpr auto Snap = PriceAdjustment::marketNominalSnapshot;
constexpr auto S = PriceAdjustment::adjustedForSplits;
constexpr auto D = PriceAdjustment::adjustedForSplitsAndDividends;

// The default subject; the expectations show its pieces print as "quotes 31 marketNominal", so 31
// is what intervalCode gives for oneDay.
const QuoteQuery::Quotes kDaily{QuoteInterval::oneDay, N};

std::string subjectText(const QuoteQuery::Subject& subject)
{
    // A single visit renders each alternative; the final else takes whatever alternative is left,
    // which the cases use for EventsWithoutAdjustment and expect as "unadjusted events".
    return std::visit(
        [](const auto& s) -> std::string {
            using T = std::decay_t<decltype(s)>;
            // if constexpr keeps only the matching branch for each instantiation, so each branch
            // reads only members its alternative has.
            if constexpr (std::is_same_v<T, QuoteQuery::Quotes>)
                return "quotes " + std::to_string(QuoteCacheCodes::intervalCode(s.interval)) + " " +
                       QuoteQuery::name(s.prices).toStdString();
            else if constexpr (std::is_same_v<T, QuoteQuery::CurrentPeriodQuotes>)
                return s.usingSnapshots ? "current using snapshots" : "current";
            else if constexpr (std::is_same_v<T, QuoteQuery::EventsOnly>)
                return "events " + QuoteQuery::name(s.prices).toStdString();
            else
                return "unadjusted events";
        },
        subject);
}

// "[1, 4) quotes 31 adjustedForSplits", days counted from the fixture's day 0.
std::string pieceText(const QuoteQuery& piece)
{
    // Dividing seconds since day 0 by 86,400 turns bounds into fixture day numbers; the stream's
    // default formatting prints 4.0 as "4", which keeps the expected strings short.
    std::ostringstream text;
    text << "[" << piece.dateRange.lowerBound.secondsSince(day(0)) / 86'400.0 << ", "
         << piece.dateRange.upperBound.secondsSince(day(0)) / 86'400.0 << ") " << subjectText(piece.seeking);
    return text.str();
}

// Keeps list order, so the expectations check the order of pieces as well as their content.
std::vector<std::string> texts(const std::vector<QuoteQuery>& pieces)
{
    std::vector<std::string> result;
    for (const auto& piece : pieces)
        result.push_back(pieceText(piece));
    return result;
}

// Every piece runs forwards, carries the query's equity, and together they tile the query's range.
void expectTiling(const CacheQuoteProvider::CoverageAnalysis& analysis, const QuoteQuery& query,
                  const std::string& name)
{
    // Pieces are gathered from all three lists, since only together must they cover the query.
    std::vector<DateRange> ranges;
    for (const auto* list : {&analysis.cachedQueries, &analysis.adjustableQueries, &analysis.missingQueries})
        for (const auto& piece : *list) {
            EXPECT_LE(piece.dateRange.lowerBound, piece.dateRange.upperBound) << name << ": " << pieceText(piece);
            EXPECT_EQ(piece.equity, query.equity) << name;
            ranges.push_back(piece.dateRange);
        }
    // Sorting by lower and then upper bound puts pieces in date order whichever list they came
    // from.
    std::sort(ranges.begin(), ranges.end(), [](const DateRange& a, const DateRange& b) {
        return a.lowerBound < b.lowerBound || (a.lowerBound == b.lowerBound && a.upperBound < b.upperBound);
    });
    Date end = query.dateRange.lowerBound;
    for (const auto& range : ranges) {
        // Each range must start exactly where the previous one ended, so any gap or overlap fails
        // here; an empty piece [a, a) passes only if it sits at the running end.
        EXPECT_EQ(range.lowerBound, end) << name;
        end = range.upperBound;
    }
    // The last piece must reach the query's end; with no pieces at all, the query's own range must
    // be empty to pass.
    EXPECT_EQ(end, query.dateRange.upperBound) << name;
}

Date utc(int year, int month, int dayOfMonth)
{
    // Midnight UTC of the given calendar day in seconds since the epoch, for cases that need real
    // dates rather than fixture days.
    return Date(double(QDateTime(QDate(year, month, dayOfMonth), QTime(0, 0), QTimeZone::utc()).toSecsSinceEpoch()));
}

// Where a completion ran and what it received. Completions come on the global queue, so one that ran
// elsewhere than the calling main thread was not called inside the call.
struct Delivery {
    // Atomic because the completion sets it on another thread while the test polls it; it is set
    // last, so a poll that sees true also sees onMainThread and result.
    std::atomic<bool> delivered = false;
    bool onMainThread = true;
    std::optional<Result<QuoteFetchResult>> result;

    // The closure captures this, so the Delivery must outlive the fetch; each test keeps it on its
    // stack until spinUntil sees it delivered.
    QuoteProvider::FetchCompletion completion()
    {
        return [this](Result<QuoteFetchResult> answer) {
            onMainThread = DispatchQueue::isMainThread();
            result.emplace(std::move(answer));
            delivered = true;
        };
    }
};

// The cache never hands its answer to an adjuster; this one fails the test if it is asked.
class UnusedAdjuster : public PriceAdjuster {
public:
    // The base constructor needs a provider; a fresh default QuoteProvider fills that slot.
    UnusedAdjuster() : PriceAdjuster(std::make_shared<QuoteProvider>()) {}
    void adjust(QuoteFetchResult, QuoteQuery, QuoteProvider::FetchCompletion) override { ADD_FAILURE(); }
};

} // namespace

// MARK: Coverage analysis

TEST_F(QuoteCacheTest, AnalysisSplitsAQueryIntoCachedAdjustableAndMissingPieces)
{
    // from and to are fixture day numbers handed to insertCoverage together with the interval code
    // and adjustment.
    struct Row {
        double from, to;
        int64_t intervalType;
        PriceAdjustment prices;
    };
    // The empty defaults let a case spell out only the leading lists it needs; any list it leaves
    // out must come back empty.
    struct Case {
        const char* name;
        std::vector<Row> rows;
        DateRange range;
        QuoteQuery::Subject subject;
        std::vector<std::string> cached = {}, adjustable = {}, missing = {};
    };
    // Example, "wanted inside another adjustment": the nominal row [4, 6) is cached, the splits
    // row [1, 10) around it leaves [1, 4) and [6, 10) adjustable, and the uncovered ends [0, 1)
    // and [10, 12) are missing. The snapshot cases show a snapshot row is not cached for plain
    // minute quotes, yet the missing span is still cut at its start, day 3.
    const std::vector<Case> cases{
        {"no coverage", {}, days(0, 12), kDaily, {}, {}, {"[0, 12) quotes 31 marketNominal"}},
        {"row wider than the query", {{-5, 20, 31, N}}, days(0, 12), kDaily, {"[0, 12) quotes 31 marketNominal"}},
        {"other intervals do not count",
         {{0, 12, 41, N}, {0, 12, 0, N}},
         days(0, 12),
         kDaily,
         {},
         {},
         {"[0, 12) quotes 31 marketNominal"}},
        {"wanted inside another adjustment",
         {{1, 10, 31, S}, {4, 6, 31, N}},
         days(0, 12),
         kDaily,
         {"[4, 6) quotes 31 marketNominal"},
         {"[1, 4) quotes 31 adjustedForSplits", "[6, 10) quotes 31 adjustedForSplits"},
         {"[0, 1) quotes 31 marketNominal", "[10, 12) quotes 31 marketNominal"}},
        {"wanted first among equal starts",
         {{0, 8, 31, S}, {0, 3, 31, N}},
         days(0, 8),
         kDaily,
         {"[0, 3) quotes 31 marketNominal"},
         {"[3, 8) quotes 31 adjustedForSplits"}},
        {"gap after another adjustment stays missing",
         {{1, 3, 31, S}, {5, 8, 31, N}},
         days(0, 10),
         kDaily,
         {"[5, 8) quotes 31 marketNominal"},
         {"[1, 3) quotes 31 adjustedForSplits"},
         {"[0, 1) quotes 31 marketNominal", "[3, 5) quotes 31 marketNominal", "[8, 10) quotes 31 marketNominal"}},
        {"three adjustments, the third starting inside the wanted row",
         {{0, 10, 31, S}, {2, 4, 31, N}, {3, 12, 31, D}},
         days(0, 12),
         kDaily,
         {"[2, 4) quotes 31 marketNominal"},
         {"[0, 2) quotes 31 adjustedForSplits", "[4, 10) quotes 31 adjustedForSplits",
          "[10, 12) quotes 31 adjustedForSplitsAndDividends"}},
        {"snapshot row splits an uncovered span",
         {{3, 5, 11, Snap}},
         days(0, 12),
         QuoteQuery::Quotes{QuoteInterval::oneMinute, N},
         {},
         {},
         {"[0, 3) quotes 11 marketNominal", "[3, 12) quotes 11 marketNominal"}},
        {"current period using snapshots",
         {{2, 4, 11, Snap}},
         days(0, 6),
         QuoteQuery::CurrentPeriodQuotes{true},
         {"[2, 4) quotes 11 marketNominalSnapshot"},
         {},
         {"[0, 2) current using snapshots", "[4, 6) current using snapshots"}},
        {"current period not using snapshots",
         {{2, 4, 11, Snap}},
         days(0, 6),
         QuoteQuery::CurrentPeriodQuotes{false},
         {},
         {},
         {"[0, 2) current", "[2, 6) current"}},
        {"current period in other adjustments",
         {{0, 2, 11, S}, {2, 6, 11, N}},
         days(0, 6),
         QuoteQuery::CurrentPeriodQuotes{true},
         {"[2, 6) quotes 11 marketNominal"},
         {"[0, 2) quotes 11 adjustedForSplits"}},
        {"unadjusted events",
         {{0, 5, 0, S}, {5, 6, 0, N}},
         days(0, 8),
         QuoteQuery::EventsWithoutAdjustment{},
         {"[0, 5) events adjustedForSplits", "[5, 6) events marketNominal"},
         {},
         {"[6, 8) unadjusted events"}},
        {"events in another adjustment",
         {{0, 4, 0, N}},
         days(0, 4),
         QuoteQuery::EventsOnly{D},
         {},
         {"[0, 4) events marketNominal"}},
    };

    for (const Case& c : cases) {
        // Every case starts from an empty coverage table, so rows from earlier cases cannot leak
        // into its answer.
        db().executeUpdate(QStringLiteral("DELETE FROM coverage"));
        for (const Row& row : c.rows)
            insertCoverage(row.from, row.to, row.intervalType, row.prices);
        const QuoteQuery q = query(c.range, c.subject);
        const auto analysis = cache->analyzeCoverage(q);
        EXPECT_EQ(texts(analysis.cachedQueries), c.cached) << c.name;
        EXPECT_EQ(texts(analysis.adjustableQueries), c.adjustable) << c.name;
        EXPECT_EQ(texts(analysis.missingQueries), c.missing) << c.name;
        expectTiling(analysis, q, c.name);
    }
}

// A backward range [4, 2) comes back collapsed to [4, 4), keeping its lower bound, and an unknown
// equity gets its whole range as one missing piece.
TEST_F(QuoteCacheTest, UnknownEquityOrEmptyRangeIsOneMissingPiece)
{
    // The fixture equity is covered over days 0 to 10, so the all-missing answers come from the
    // queries alone.
    insertCoverage(0, 10, 31, N);
    const auto stranger = cache->equityInfo(QStringLiteral("NEVER"));
    struct Case {
        const char* name;
        QuoteQuery query;
        DateRange missing;
    };
    const std::vector<Case> cases{
        {"unknown equity", QuoteQuery{stranger, days(0, 5), kDaily}, days(0, 5)},
        {"empty range", query(days(3, 3), kDaily), days(3, 3)},
        {"backward range", query(days(4, 2), kDaily), days(4, 4)},
    };
    for (const Case& c : cases) {
        const auto analysis = cache->analyzeCoverage(c.query);
        EXPECT_TRUE(analysis.cachedQueries.empty()) << c.name;
        EXPECT_TRUE(analysis.adjustableQueries.empty()) << c.name;
        ASSERT_EQ(analysis.missingQueries.size(), 1u) << c.name;
        EXPECT_EQ(analysis.missingQueries.front(), (QuoteQuery{c.query.equity, c.missing, kDaily})) << c.name;
    }
}

TEST_F(QuoteCacheTest, DamagedCoverageRowFailsTheAnalysis)
{
    insertCoverage(0, 10, 31, N);
    // The second update overwrites the first; both a priceType code the cache does not expect and
    // a text value must raise the same dataInconsistency error.
    for (const char* damage : {"UPDATE coverage SET priceType = 7", "UPDATE coverage SET priceType = 'x'"}) {
        db().executeUpdate(QString::fromUtf8(damage));
        try {
            cache->analyzeCoverage(query(days(0, 5), kDaily));
            // Reached only when analyzeCoverage returned instead of throwing.
            ADD_FAILURE() << damage;
        } catch (const QuoteProviderError& error) {
            EXPECT_EQ(error,
                      QuoteProviderError::dataInconsistency(QStringLiteral("Missing data in the coverage table.")))
                << damage;
        }
    }
}

// Rows use interval code 0 here; an unbroken run across adjustments yields its end, while a gap,
// snapshot-only rows or no rows yield no range at all.
TEST_F(QuoteCacheTest, EventCoverageEndsWhereItsUnbrokenRunEnds)
{
    struct Case {
        const char* name;
        std::vector<std::tuple<Date, Date, PriceAdjustment>> rows;
        std::optional<Date> end;
    };
    const std::vector<Case> cases{
        {"unbroken across adjustments",
         {{utc(2000, 1, 1), utc(2010, 1, 1), N}, {utc(2010, 1, 1), utc(2024, 6, 1), S}},
         utc(2024, 6, 1)},
        {"gap", {{utc(2000, 1, 1), utc(2010, 1, 1), N}, {utc(2012, 1, 1), utc(2024, 6, 1), S}}, std::nullopt},
        {"snapshot rows do not count", {{utc(2000, 1, 1), utc(2010, 1, 1), Snap}}, std::nullopt},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        db().executeUpdate(QStringLiteral("DELETE FROM coverage"));
        for (const auto& [from, to, prices] : c.rows)
            insertCoverage(from, to, 0, prices);
        EXPECT_EQ(cache->coveredDateRange(equity), c.end) << c.name;
    }
    // An equity the cache has no rows for also has no covered range.
    EXPECT_EQ(cache->coveredDateRange(cache->equityInfo(QStringLiteral("NEVER"))), std::nullopt);
}

// MARK: Cached reads

TEST_F(QuoteCacheTest, EventRowsBecomeSplitsAndDividends)
{
    struct Case {
        int64_t eventType;
        // SQLiteValue lets one case put text where a number is expected.
        SQLiteValue value1, value2;
        std::optional<EquityEvent::Kind> kind;
        const char* error;
    };
    // Dividends read value1 scaled by ten to the power value2: 24 with -2 gives 0.24 and -5 with
    // -1 gives -0.5. Splits read value1 and value2 as the ratio 3 to 2.
    const std::vector<Case> cases{
        {2, 24, -2, EquityEvent::Dividend{Decimal::fromString("0.24")}, nullptr},
        {1, 3, 2, EquityEvent::Split{{3, 2}}, nullptr},
        {2, -5, -1, EquityEvent::Dividend{Decimal::fromString("-0.5")}, nullptr},
        {3, 1, 1, std::nullopt, "Unknown event type (3."},
        {2, "many", 0, std::nullopt, "Missing columns in events result."},
    };
    const QuoteQuery events = query(days(0, 5), QuoteQuery::EventsOnly{S});
    for (const Case& c : cases) {
        db().executeUpdate(QStringLiteral("DELETE FROM events"));
        // The expected event carries S, so the row's fixed priceType 2 has to match what the cache
        // looks up for S events.
        db().executeUpdate(QStringLiteral("INSERT INTO events (equityId, date, eventType, priceType, value1, value2) "
                                          "VALUES (?, ?, ?, 2, ?, ?)"),
                           {equityRowId(), day(1), c.eventType, c.value1, c.value2});
        // A case with no kind must throw instead, with its error text as the dataInconsistency
        // message.
        if (c.kind) {
            const auto result = cache->cachedFetchResult(events);
            // An events-only query answers with events and no quotes.
            EXPECT_FALSE(result.quotes);
            ASSERT_EQ(result.events->size(), 1u);
            EXPECT_EQ(result.events->front(), (EquityEvent{day(1), *c.kind, S}));
        } else {
            try {
                cache->cachedFetchResult(events);
                ADD_FAILURE() << c.error;
            } catch (const QuoteProviderError& error) {
                EXPECT_EQ(error, QuoteProviderError::dataInconsistency(QString::fromUtf8(c.error)));
            }
        }
    }
}

// Rows left by earlier iterations stay, but each query asks for another price type, and each still
// gets exactly one quote back.
TEST_F(QuoteCacheTest, QuoteRowsComeBackCachedAndSnapshotsPartial)
{
    for (const PriceAdjustment prices : {N, Snap, S}) {
        db().executeUpdate(
            QStringLiteral("INSERT INTO quotes (equityId, fromDate, toDate, intervalType, priceType, "
                           "open, close, low, high, volume) VALUES (?, ?, ?, 11, ?, 1.5, NULL, 1, 2, NULL)"),
            {equityRowId(), day(1), day(1).addingSeconds(60), QuoteCacheCodes::priceTypeCode(prices)});
        const auto result =
            cache->cachedFetchResult(query(days(0, 2), QuoteQuery::Quotes{QuoteInterval::oneMinute, prices}));
        EXPECT_EQ(result.prices, prices);
        EXPECT_FALSE(result.events);
        ASSERT_EQ(result.quotes->size(), 1u);
        const Quote& quote = result.quotes->front();
        EXPECT_EQ(quote.open, Decimal::fromString("1.5"));
        // The NULL close and volume columns read back as empty optionals, not zero.
        EXPECT_FALSE(quote.close);
        EXPECT_FALSE(quote.volume);
        EXPECT_TRUE(quote.isCached);
        // Every cached quote is flagged isCached; only the snapshot row comes back partial.
        EXPECT_EQ(quote.isPartial, prices == Snap);
    }
}

// The cache cannot answer the current period from its rows, and unadjusted events must be gathered
// per adjustment after a coverage analysis, as the error text says.
TEST_F(QuoteCacheTest, CachedReadRefusesSubjectsItCannotAnswer)
{
    EXPECT_THROW(cache->cachedFetchResult(query(days(0, 2), QuoteQuery::CurrentPeriodQuotes{true})),
                 QuoteProviderError);
    try {
        cache->cachedFetchResult(query(days(0, 2), QuoteQuery::EventsWithoutAdjustment{}));
        ADD_FAILURE();
    } catch (const QuoteProviderError& error) {
        EXPECT_EQ(error, QuoteProviderError::dataInconsistency(
                             QStringLiteral("To retrieve unadjusted events, first seek coverage and then retrieve "
                                            "events with specific price adjustments.")));
    }
}

TEST_F(QuoteCacheTest, CachedReadOfNothingIsEmptyOverTheQueryRange)
{
    // An immediately invoked lambda builds the stored result inline, so the table has real rows
    // that the cases below must still not return.
    cache->storeFetchResult(
        [] {
            QuoteFetchResult result;
            result.quotes = std::vector<Quote>{dailyQuote(1, "1")};
            result.durableDateRange = days(0, 5);
            return result;
        }(),
        query(days(0, 5), kDaily));
    const auto stranger = cache->equityInfo(QStringLiteral("NEVER"));
    struct Case {
        const char* name;
        QuoteQuery query;
        DateRange durable;
    };
    const std::vector<Case> cases{
        {"unknown equity", QuoteQuery{stranger, days(0, 5), kDaily}, days(0, 5)},
        {"empty range", query(days(1, 1), kDaily), days(1, 1)},
        {"backward range", query(days(3, 0), kDaily), days(3, 3)},
    };
    for (const Case& c : cases) {
        const auto result = cache->cachedFetchResult(c.query);
        // An empty vector rather than an absent one, and market-nominal prices, even for an
        // unknown equity.
        EXPECT_EQ(result.quotes, std::vector<Quote>{}) << c.name;
        EXPECT_FALSE(result.events) << c.name;
        EXPECT_EQ(result.prices, N) << c.name;
        // The durable range is the query's range, with a backward range collapsed the same way as
        // in the coverage analysis.
        EXPECT_EQ(result.durableDateRange, c.durable) << c.name;
    }
}

// MARK: Provider operations

TEST_F(QuoteCacheTest, FetchAnswersWithWhatWasStoredAfterReturning)
{
    QuoteFetchResult fetched;
    // The first quote differs from the dailyQuote defaults in open and volume, so the equality
    // below also checks that those fields round-trip.
    Quote first = dailyQuote(0, "0.1");
    first.open = Decimal::fromString("0.3");
    first.volume = 1200;
    fetched.quotes = std::vector<Quote>{first, dailyQuote(1, "19.99"), dailyQuote(2, "20")};
    fetched.prices = N;
    fetched.durableDateRange = days(0, 3);
    cache->storeFetchResult(fetched, query(days(0, 3), kDaily));

    Delivery delivery;
    cache->fetchQuotes(query(days(0, 3), kDaily), std::make_shared<UnusedAdjuster>(), delivery.completion());
    // Polls the atomic flag rather than the result, since the flag is the value set last and
    // across threads.
    ASSERT_TRUE(spinUntil([&] { return delivery.delivered.load(); }));
    // Per Delivery's rule, the completion ran outside the fetchQuotes call.
    EXPECT_FALSE(delivery.onMainThread);
    EXPECT_EQ(delivery.result->value(), fetched);
    // The close comes back as the same decimal text "0.1" that was stored.
    EXPECT_EQ(delivery.result->value().quotes->front().close->toStdString(), "0.1");
}

TEST_F(QuoteCacheTest, FetchFailsForSnapshotCurrentPeriod)
{
    Delivery delivery;
    cache->fetchQuotes(query(days(0, 1), QuoteQuery::CurrentPeriodQuotes{true}), std::make_shared<UnusedAdjuster>(),
                       delivery.completion());
    ASSERT_TRUE(spinUntil([&] { return delivery.delivered.load(); }));
    EXPECT_FALSE(delivery.onMainThread);
    // The failure arrives through the completion on the global queue, just as a successful answer
    // does.
    EXPECT_EQ(delivery.result->errorAs<QuoteProviderError>(), QuoteProviderError::notAvailable());
}

TEST_F(QuoteCacheTest, AvailableIntervalsAreThoseCoveredThroughout)
{
    // Only intervals covered across the whole asked range count: the daily splits row spans [1,
    // 9), the snapshot minute row does not count, and the third row stops at day 5.
    insertCoverage(0, 10, 31, S);
    insertCoverage(0, 10, 11, Snap);
    insertCoverage(0, 5, 41, N);
    EXPECT_EQ(cache->availableIntervals(equity, days(1, 9)), std::unordered_set<QuoteInterval>{QuoteInterval::oneDay});
    EXPECT_TRUE(cache->availableIntervals(cache->equityInfo(QStringLiteral("NEVER")), days(1, 9)).empty());
    // An empty range yields no intervals even where every row covers it.
    EXPECT_TRUE(cache->availableIntervals(equity, days(4, 4)).empty());
}

// MARK: Threads

// The joined provider's pattern: an answer arriving on a worker thread is written in one synchronous step on
// the main queue, and the cache is read on the main thread.
TEST_F(QuoteCacheTest, AnswersFromWorkersAreWrittenInOneMainQueueStep)
{
    // Both flags are atomic because the worker sets them while the main thread reads them.
    std::atomic<bool> written = false;
    std::atomic<bool> wroteOnMain = false;
    DispatchQueue::globalQueue()->async([&] {
        QuoteFetchResult answer;
        answer.quotes = std::vector<Quote>{dailyQuote(0, "1"), dailyQuote(1, "2")};
        answer.durableDateRange = days(0, 2);
        // sync holds the worker until the main queue has run the write, so written is set only
        // after the store is done, and the write can only run while the test's wait lets the main
        // queue work.
        DispatchQueue::mainQueue()->sync([&] {
            wroteOnMain = DispatchQueue::isMainThread();
            cache->storeFetchResult(answer, query(days(0, 2), kDaily));
        });
        written = true;
    });
    ASSERT_TRUE(spinUntil([&] { return written.load(); }));
    EXPECT_TRUE(wroteOnMain);
    // After the write, days 0 to 2 are fully covered, so nothing is left missing.
    EXPECT_TRUE(cache->analyzeCoverage(query(days(0, 2), kDaily)).missingQueries.empty());

    // A fetch asked from a worker reads on the main thread too.
    Delivery delivery;
    DispatchQueue::globalQueue()->async([&] {
        // The fetch is started from a worker thread rather than the main thread.
        cache->fetchQuotes(query(days(0, 2), kDaily), std::make_shared<UnusedAdjuster>(), delivery.completion());
    });
    ASSERT_TRUE(spinUntil([&] { return delivery.delivered.load(); }));
    // Both quotes written by the worker step come back through the fetch.
    EXPECT_EQ(delivery.result->value().quotes->size(), 2u);
}
