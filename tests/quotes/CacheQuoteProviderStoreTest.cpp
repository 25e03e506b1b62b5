/*
 * Tests how CacheQuoteProvider writes to and reads back its SQLite store: equity rows, fetched
 * quotes and events, the coverage rows that record which date ranges are held, one-minute snapshot
 * bars, and deletion. Each test uses the QuoteCacheTest fixture, which supplies the provider under
 * test, an equity, a direct handle on the same database and helpers that count or list rows. A
 * test calls the provider, then checks the tables directly or through a second provider opened on
 * the same path, which stands for a later run. Asynchronous search and refresh become blocking
 * calls through awaitResult, which spins until the completion has run.
 */
#include "QuoteCacheTestSupport.h"

#include "Currency.h"
#include "Dispatch.h"
#include "EventLoop.h"
#include "QuoteProviderError.h"
#include "SQLiteError.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Blocks until the completion handed to start has run, then returns the result it was given. The
// completion may run on another thread, so the flag is atomic and is set only after outcome has
// been filled. A timeout in spinUntil is recorded as a test failure through EXPECT_TRUE.
template <typename T> Result<T> awaitResult(const std::function<void(std::function<void(Result<T>)>)>& start)
{
    std::optional<Result<T>> outcome;
    std::atomic<bool> done = false;
    start([&](Result<T> result) {
        outcome.emplace(std::move(result));
        done = true;
    });
    EXPECT_TRUE(spinUntil([&] { return done.load(); }));
    return std::move(*outcome);
}

// Unwraps the list of equities directly, since every test that calls this expects the search to
// succeed.
QuoteProvider::Equities searchCache(CacheQuoteProvider& cache, const QString& text)
{
    return awaitResult<QuoteProvider::Equities>([&](auto completion) { cache.search(text, completion); }).value();
}

// Keeps the whole Result so tests can compare the exact error a refresh ends with.
Result<void> refresh(CacheQuoteProvider& cache, QuoteProvider::Equities equities)
{
    return awaitResult<void>([&](auto completion) { cache.refreshEquities(equities, completion); });
}

// Returns the description of a DataInconsistency that body throws. Returns nullopt when body
// returns normally or throws a QuoteProviderError of another case, so a test can tell those apart
// from a refusal with a given message. Other exception types pass through to the test.
std::optional<QString> dataInconsistencyText(const std::function<void()>& body)
{
    try {
        body();
    } catch (const QuoteProviderError& error) {
        if (const auto* inconsistency = std::get_if<QuoteProviderError::DataInconsistency>(&error.errorCase()))
            return inconsistency->description;
    }
    return std::nullopt;
}

// An equity with every field the cache keeps.
void describe(EquityInfo& equity)
{
    equity.setSymbol(QStringLiteral("ABC"));
    equity.setExchange(QStringLiteral("NYSE"));
    equity.setName(QStringLiteral("Alphabet Soup"));
    equity.setCalendar(Calendar(QStringLiteral("America/New_York")));
    equity.setCurrency(*Currency::byCode(QStringLiteral("USD")));
    equity.setRecentPrice(Decimal::fromString("101.25"));
    // The later read compares the string form, so this value must come back exactly as written and
    // not as a nearby binary number.
    equity.setPreviousClosePrice(Decimal::fromString("0.1"));
    // The recent date of day 3 and the period of days 2 to 4 are what later tests compare against
    // after a round trip or a refused update.
    equity.setRecentDate(day(3));
    equity.setRecentTradingPeriod(days(2, 4));
}

// Builds a market-nominal result with an explicit durable range and leaves events unset. Storing
// it therefore writes only quote coverage, as the single expected coverage rows below show.
QuoteFetchResult quotesOver(DateRange durable, std::vector<Quote> quotes)
{
    QuoteFetchResult result;
    result.quotes = std::move(quotes);
    result.prices = PriceAdjustment::marketNominal;
    result.durableDateRange = durable;
    return result;
}

// Daily market-nominal subject; the expected coverage rows store it under interval code 31 and
// price code 1.
const QuoteQuery::Quotes kDaily{QuoteInterval::oneDay, PriceAdjustment::marketNominal};

} // namespace

// MARK: Equities

TEST_F(QuoteCacheTest, UnknownIdentifierGivesAPlaceholderUntilStored)
{
    // An id with no row and no object yet gets a placeholder whose symbol is the id itself.
    const auto other = cache->equityInfo(QStringLiteral("XYZ"));
    EXPECT_EQ(other->id(), QStringLiteral("XYZ"));
    EXPECT_EQ(other->symbol(), QStringLiteral("XYZ"));
    EXPECT_FALSE(other->isAuthoritative());
    // A placeholder cannot be found by search until it is stored.
    EXPECT_TRUE(searchCache(*cache, QStringLiteral("XYZ")).empty());

    cache->storeEquity(other);
    const auto found = searchCache(*cache, QStringLiteral("XYZ"));
    ASSERT_EQ(found.size(), 1u);
    // Search hands back the very object that was stored, not a new one read from the row.
    EXPECT_EQ(found.front(), other);

    // Matching is exact on the identifier: a prefix, a different case or a trailing space finds
    // nothing.
    for (const char* text : {"XY", "xyz", "XYZ "})
        EXPECT_TRUE(searchCache(*cache, QString::fromUtf8(text)).empty()) << text;
}

TEST_F(QuoteCacheTest, StoredEquityIsFilledFromItsRowInALaterRun)
{
    describe(*equity);
    cache->storeEquity(equity);
    // The row id is recorded so the second provider can be checked to map ABC to the same row.
    const auto firstRowId = equityRowId();

    // A second provider on the same file has no objects in memory, so equityInfo has to build one
    // from the stored row.
    auto later = std::make_shared<CacheQuoteProvider>(path());
    const auto read = later->equityInfo(QStringLiteral("ABC"));
    ASSERT_NE(read, equity);
    EXPECT_TRUE(read->isAuthoritative());
    EXPECT_EQ(later->equityRowIdsById().at(QStringLiteral("ABC")), firstRowId);
    EXPECT_EQ(read->exchange(), QStringLiteral("NYSE"));
    EXPECT_EQ(read->name(), QStringLiteral("Alphabet Soup"));
    EXPECT_EQ(read->calendar().timeZoneId(), QStringLiteral("America/New_York"));
    EXPECT_EQ(read->currency().code, QStringLiteral("USD"));
    EXPECT_EQ(read->recentPrice(), Decimal::fromString("101.25"));
    EXPECT_EQ(read->previousClosePrice()->toStdString(), "0.1");
    EXPECT_EQ(read->recentDate(), day(3));
    EXPECT_EQ(read->recentTradingPeriod(), days(2, 4));
    // describe sets no first trade date, so none comes back from the row.
    EXPECT_FALSE(read->firstTradeDate());
}

TEST_F(QuoteCacheTest, StoringTwiceRewritesTheOneRow)
{
    describe(*equity);
    cache->storeEquity(equity);
    // Clearing two fields and changing the symbol before the second store checks that the store
    // updates the same row and writes NULL for cleared fields instead of keeping the old values.
    equity->setExchange(std::nullopt);
    equity->setRecentTradingPeriod(std::nullopt);
    equity->setSymbol(QStringLiteral("ABC.X"));
    cache->storeEquity(equity);

    EXPECT_EQ(rowCount("equities"), 1);
    SQLiteResultSet row = db().executeQuery(QStringLiteral("SELECT * FROM equities"));
    ASSERT_TRUE(row.next());
    EXPECT_TRUE(row.columnIsNull(QStringLiteral("exchange")));
    EXPECT_TRUE(row.columnIsNull(QStringLiteral("recentPeriodOpenDate")));
    EXPECT_TRUE(row.columnIsNull(QStringLiteral("recentPeriodCloseDate")));
    EXPECT_EQ(row.textForColumn(QStringLiteral("symbol")), QStringLiteral("ABC.X"));
    // The name was left set on the object, so the update writes it again unchanged.
    EXPECT_EQ(row.textForColumn(QStringLiteral("name")), QStringLiteral("Alphabet Soup"));
}

TEST_F(QuoteCacheTest, DamagedEquityRowsAreReportedAndLeaveTheEquityAsItWas)
{
    struct Case {
        const char* update;
        const char* what;
    };
    // Each case damages the stored row in one way that keeps the reader from turning it into an
    // equity.
    const std::vector<Case> cases{
        {"UPDATE equities SET timeZoneName = 'Mars/Olympus_Mons'", "unknown zone"},
        {"UPDATE equities SET currencyCode = 'ZZZ'", "unknown currency"},
        {"UPDATE equities SET timeZoneName = NULL", "incomplete row"},
    };
    for (const Case& c : cases) {
        // A fresh writer and reader for each case keep the in-memory objects of one case out of
        // the next, so the reader has to go to the row.
        auto writer = std::make_shared<CacheQuoteProvider>(path());
        writer->storeEquity(writer->equityInfo(QStringLiteral("ABC")));
        writer->database().executeUpdate(QString::fromUtf8(c.update));

        auto reader = std::make_shared<CacheQuoteProvider>(path());
        const auto read = reader->equityInfo(QStringLiteral("ABC"));
        EXPECT_FALSE(read->isAuthoritative()) << c.what;
        // The placeholder currency XXX shows that the damaged row's currency was not taken.
        EXPECT_EQ(read->currency().code, QStringLiteral("XXX")) << c.what;
        // Clears the table so the next case starts from an equity that has never been stored.
        db().executeUpdate(QStringLiteral("DELETE FROM equities"));
    }
}

TEST_F(QuoteCacheTest, RefreshRefillsTheEquitiesThatHaveARowOnly)
{
    describe(*equity);
    cache->storeEquity(equity);
    // The row is changed behind the provider, so the refresh can be seen copying the row's value
    // into the object.
    db().executeUpdate(QStringLiteral("UPDATE equities SET recentPrice = 99.5"));
    const auto stranger = cache->equityInfo(QStringLiteral("NEVER"));

    // An equity that has no row is skipped without failing the refresh, and it stays a
    // placeholder.
    EXPECT_TRUE(refresh(*cache, {stranger, equity}).isSuccess());
    EXPECT_EQ(equity->recentPrice(), Decimal::fromString("99.5"));
    EXPECT_FALSE(stranger->isAuthoritative());

    // A row whose identifier no longer matches the equity is reported as inconsistent instead of
    // being copied.
    db().executeUpdate(QStringLiteral("UPDATE equities SET identifier = 'ABD'"));
    EXPECT_EQ(refresh(*cache, {equity}).errorAs<QuoteProviderError>(),
              QuoteProviderError::dataInconsistency(QStringLiteral("Identifier for ABC has changed!")));

    // Once its row is gone, an equity that was stored makes the refresh fail as not available,
    // unlike the never-stored stranger above.
    db().executeUpdate(QStringLiteral("DELETE FROM equities"));
    EXPECT_EQ(refresh(*cache, {equity}).errorAs<QuoteProviderError>(), QuoteProviderError::notAvailable());
}

TEST_F(QuoteCacheTest, BackwardTradingPeriodInARowIsNotTaken)
{
    describe(*equity);
    cache->storeEquity(equity);
    // An open date of day 9 after a close date of day 5 makes the stored period run backward.
    db().executeUpdate(QStringLiteral("UPDATE equities SET recentPeriodOpenDate = ?, recentPeriodCloseDate = ?"),
                       {day(9), day(5)});
    ASSERT_TRUE(refresh(*cache, {equity}).isSuccess());
    // The refresh still succeeds, but the object keeps the period it already had.
    EXPECT_EQ(equity->recentTradingPeriod(), days(2, 4));
}

// MARK: Fetch results

TEST_F(QuoteCacheTest, EmptyDurableRangeStoresNothing)
{
    // This equity is never stored, so the last check shows an empty range does not even create its
    // row.
    const auto fresh = cache->equityInfo(QStringLiteral("NEW"));
    // days(3, 3) is empty and days(5, 2) runs backward; both are treated as empty durable ranges.
    for (const DateRange range : {days(3, 3), days(5, 2)}) {
        cache->storeFetchResult(quotesOver(range, {dailyQuote(3, "1")}), query(days(0, 9), kDaily));
        cache->storeFetchResult(quotesOver(range, {}), QuoteQuery{fresh, days(0, 9), kDaily});
    }
    EXPECT_EQ(rowCount("quotes"), 0);
    EXPECT_EQ(rowCount("coverage"), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT * FROM equities WHERE identifier = 'NEW'")), 0);
}

TEST_F(QuoteCacheTest, RowsAnotherConnectionEmptiedAndRefilledAreNotTakenForTheEquitysOwn)
{
    // ABC's query and row id are kept to compare with what the other connection writes after
    // emptying the tables.
    const QuoteQuery abc = query(days(0, 2), kDaily);
    cache->storeFetchResult(quotesOver(days(0, 2), {dailyQuote(0, "10"), dailyQuote(1, "11")}), abc);
    const int64_t abcRowId = equityRowId();
    // Another process empties the cache and stores XYZ, whose row gets the id ABC's had.
    {
        auto other = std::make_shared<CacheQuoteProvider>(path());
        other->database().executeStatements(
            QStringLiteral("DELETE FROM equities;\nDELETE FROM quotes;\nDELETE FROM events;\nDELETE FROM coverage;"));
        const auto xyz = other->equityInfo(QStringLiteral("XYZ"));
        other->storeFetchResult(quotesOver(days(0, 2), {dailyQuote(0, "90"), dailyQuote(1, "91")}),
                                {xyz, days(0, 2), kDaily});
        ASSERT_EQ(other->equityRowIdsById().at(QStringLiteral("XYZ")), abcRowId);
    }

    // Nothing of ABC is cached any more, and XYZ's bars are not ABC's.
    EXPECT_EQ(cache->analyzeCoverage(abc).missingQueries, std::vector<QuoteQuery>{abc});
    EXPECT_TRUE(cache->cachedFetchResult(abc).quotes->empty());
    // Storing ABC again gives it a row of its own and leaves XYZ's as it was.
    cache->storeFetchResult(quotesOver(days(0, 2), {dailyQuote(0, "12")}), abc);
    // The row id remembered for ABC now belongs to XYZ, so ABC is written under a new row id.
    EXPECT_NE(equityRowId(), abcRowId);
    EXPECT_EQ(count(QStringLiteral("SELECT * FROM equities WHERE identifier = 'XYZ' AND id = ?"), {abcRowId}), 1);
    // XYZ's two quotes stay under that row id after ABC is stored again.
    EXPECT_EQ(count(QStringLiteral("SELECT * FROM quotes WHERE equityId = ? AND close IN (90, 91)"), {abcRowId}), 2);
}

TEST_F(QuoteCacheTest, StoredQuotesReplaceThoseWhollyInsideTheRange)
{
    cache->storeFetchResult(quotesOver(days(0, 10), {dailyQuote(1, "1"), dailyQuote(4, "4"), dailyQuote(8, "8")}),
                            query(days(0, 10), kDaily));

    // An empty list over 3–6 removes the quote of day 4 and leaves days 1 and 8.
    cache->storeFetchResult(quotesOver(days(3, 6), {}), query(days(3, 6), kDaily));
    // Reading over the full 0–10 range shows the quotes kept on either side of 3–6.
    auto stored = cache->cachedFetchResult(query(days(0, 10), kDaily)).quotes;
    ASSERT_EQ(stored->size(), 2u);
    EXPECT_EQ(stored->at(0).fromDate, day(1));
    EXPECT_EQ(stored->at(1).fromDate, day(8));

    // Without a list, quotes and their coverage stay as they are.
    QuoteFetchResult noQuotes;
    // Leaving quotes unset, unlike passing an empty list, means the result says nothing about
    // quotes.
    noQuotes.durableDateRange = days(0, 20);
    cache->storeFetchResult(noQuotes, query(days(0, 20), kDaily));
    EXPECT_EQ(cache->cachedFetchResult(query(days(0, 10), kDaily)).quotes->size(), 2u);
    // The 3–6 store merged into the existing 0–10 coverage row instead of adding another, and the
    // 0–20 store added none.
    EXPECT_EQ(coverageRows(), (std::vector<CoverageRow>{{0, 10, 31, 1}}));
}

TEST_F(QuoteCacheTest, QuotesReachingOutsideTheRangeAreDroppedAndNotCovered)
{
    // early starts before day 0 and late ends after day 3, so each overlaps 0–3 but reaches
    // outside it.
    Quote early = dailyQuote(-1, "1");
    early.toDate = day(0.5);
    Quote late = dailyQuote(2, "3");
    late.toDate = day(3.5);
    cache->storeFetchResult(quotesOver(days(0, 3), {early, dailyQuote(1, "2"), late}), query(days(0, 3), kDaily));
    const auto stored = cache->cachedFetchResult(query(days(-5, 5), kDaily)).quotes;
    ASSERT_EQ(stored->size(), 1u);
    // Only the bar that lies wholly inside 0–3 is kept.
    EXPECT_EQ(stored->front().fromDate, day(1));

    // The cache covers only what it holds: from day 2, where the bar it did not keep starts, it is asked again.
    EXPECT_EQ(coverageRows(), (std::vector<CoverageRow>{{0, 2, 31, 1}}));
    const auto analysis = cache->analyzeCoverage(query(days(0, 3), kDaily));
    ASSERT_EQ(analysis.missingQueries.size(), 1u);
    EXPECT_EQ(analysis.missingQueries.front().dateRange, days(2, 3));

    // A range that such a bar starts right at the beginning of covers no quotes at all.
    Quote whole = dailyQuote(5, "5");
    whole.toDate = day(7);
    // The bar over days 5 to 7 starts at the range's lower bound, so coverage would be cut back to
    // 5–5, which is empty and adds no row.
    cache->storeFetchResult(quotesOver(days(5, 6), {whole}), query(days(5, 6), kDaily));
    EXPECT_EQ(coverageRows(), (std::vector<CoverageRow>{{0, 2, 31, 1}}));
}

TEST_F(QuoteCacheTest, FractionalSecondsAreRefusedBeforeAnythingIsWritten)
{
    cache->storeFetchResult(quotesOver(days(0, 2), {dailyQuote(0, "1")}), query(days(0, 2), kDaily));

    Quote halfSecond = dailyQuote(1, "2");
    halfSecond.fromDate = day(1).addingSeconds(36'000.5); // 10:00:00.5
    Quote outsideAndFractional = dailyQuote(9, "9");
    // Day 9 lies outside 0–2, so this bar would be dropped anyway. It is still refused, which
    // shows the check runs before quotes are filtered by range.
    outsideAndFractional.toDate = outsideAndFractional.toDate.addingSeconds(0.25);
    struct Case {
        QuoteFetchResult result;
        const char* message;
    };
    // The third case has no quotes; only the durable range's upper bound is half a second off a
    // whole second.
    const std::vector<Case> cases{
        {quotesOver(days(0, 2), {dailyQuote(0, "5"), halfSecond}),
         "Quote dates do not represent an integral number of seconds."},
        {quotesOver(days(0, 2), {outsideAndFractional}), "Quote dates do not represent an integral number of seconds."},
        {quotesOver(DateRange{day(0), day(2).addingSeconds(0.5)}, {}),
         "Date range does not represent an integral number of seconds."},
    };
    // After each refusal the earlier quote with close 1 and its coverage are still there, so
    // nothing was deleted or written before the check.
    for (const Case& c : cases) {
        EXPECT_EQ(dataInconsistencyText([&] { cache->storeFetchResult(c.result, query(days(0, 2), kDaily)); }),
                  QString::fromUtf8(c.message));
        const auto stored = cache->cachedFetchResult(query(days(0, 2), kDaily)).quotes;
        ASSERT_EQ(stored->size(), 1u);
        EXPECT_EQ(stored->front().close, Decimal(1));
        EXPECT_EQ(coverageRows(), (std::vector<CoverageRow>{{0, 2, 31, 1}}));
    }
}

TEST_F(QuoteCacheTest, FailedInsertRollsBackTheWholeResult)
{
    cache->storeFetchResult(quotesOver(days(0, 2), {dailyQuote(0, "1")}), query(days(0, 2), kDaily));
    // Two bars with the same dates break quotesIndex on the second insert.
    EXPECT_THROW(cache->storeFetchResult(quotesOver(days(0, 5), {dailyQuote(3, "3"), dailyQuote(3, "3")}),
                                         query(days(0, 5), kDaily)),
                 SQLiteError);
    // The throw must also end the transaction that the store opened.
    EXPECT_FALSE(db().isInTransaction());
    const auto stored = cache->cachedFetchResult(query(days(0, 5), kDaily)).quotes;
    ASSERT_EQ(stored->size(), 1u);
    EXPECT_EQ(stored->front().fromDate, day(0));
    // The day 0 quote lies inside 0–5 and would have been replaced, yet it survives with its
    // coverage, so the delete and the inserts of the failed call were rolled back together.
    EXPECT_EQ(coverageRows(), (std::vector<CoverageRow>{{0, 2, 31, 1}}));
}

TEST_F(QuoteCacheTest, SubjectsDecideTheCodesRowsAreStoredUnder)
{
    // A split that is already adjusted for splits, stored under a subject that asks for no
    // adjustment.
    const EquityEvent split{day(1), EquityEvent::Split{{2, 1}}, PriceAdjustment::adjustedForSplits};
    struct Case {
        QuoteQuery::Subject subject;
        std::optional<std::vector<Quote>> quotes;
        std::optional<std::vector<EquityEvent>> events;
        std::vector<CoverageRow> coverage;
    };
    // Each case lists the coverage rows expected for one subject. In these expectations, event
    // coverage carries interval code 0, and the price code follows the adjustment the rows are
    // stored under. With events unset, an events subject writes no coverage at all.
    const std::vector<Case> cases{
        {QuoteQuery::CurrentPeriodQuotes{true}, std::vector<Quote>{}, std::nullopt, {{0, 2, 11, 1}}},
        {QuoteQuery::Quotes{QuoteInterval::oneWeek, PriceAdjustment::adjustedForSplitsAndDividends},
         std::vector<Quote>{},
         std::vector<EquityEvent>{},
         {{0, 2, 0, 3}, {0, 2, 41, 3}}},
        // Event subjects take the first event's adjustment, marketNominal without events.
        {QuoteQuery::EventsOnly{PriceAdjustment::adjustedForSplits},
         std::nullopt,
         std::vector<EquityEvent>{},
         {{0, 2, 0, 1}}},
        {QuoteQuery::EventsWithoutAdjustment{}, std::nullopt, std::vector<EquityEvent>{split}, {{0, 2, 0, 2}}},
        {QuoteQuery::EventsOnly{PriceAdjustment::marketNominal}, std::nullopt, std::nullopt, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Coverage is cleared between cases so each compares only its own rows; quotes and events
        // from earlier cases stay.
        db().executeUpdate(QStringLiteral("DELETE FROM coverage"));
        QuoteFetchResult result;
        result.quotes = cases[i].quotes;
        result.events = cases[i].events;
        result.durableDateRange = days(0, 2);
        cache->storeFetchResult(result, query(days(0, 2), cases[i].subject));
        EXPECT_EQ(coverageRows(), cases[i].coverage) << "case " << i;
    }
}

TEST_F(QuoteCacheTest, EventsInMixedAdjustmentsAreRefused)
{
    QuoteFetchResult result;
    // A nominal split and a split-adjusted dividend put two adjustments into one list.
    result.events = std::vector<EquityEvent>{
        {day(1), EquityEvent::Split{{2, 1}}, PriceAdjustment::marketNominal},
        {day(2), EquityEvent::Dividend{Decimal::fromString("0.5")}, PriceAdjustment::adjustedForSplits}};
    result.durableDateRange = days(0, 3);
    EXPECT_EQ(dataInconsistencyText(
                  [&] { cache->storeFetchResult(result, query(days(0, 3), QuoteQuery::EventsWithoutAdjustment{})); }),
              QStringLiteral("Events have heterogeneous price adjustments and/or do not match the query."));
    // A quote subject expects its own adjustment of every event.
    result.events->pop_back();
    // Only the nominal split remains, so the list is uniform, but it differs from the
    // adjustedForSplits that the quote subject asks for.
    EXPECT_TRUE(dataInconsistencyText([&] {
                    cache->storeFetchResult(
                        result, query(days(0, 3),
                                      QuoteQuery::Quotes{QuoteInterval::oneDay, PriceAdjustment::adjustedForSplits}));
                }).has_value());
    // Neither refused store wrote any event.
    EXPECT_EQ(rowCount("events"), 0);
}

TEST_F(QuoteCacheTest, EventsAreReplacedOverTheQueryRangeAndKeptInsideTheDurableOne)
{
    const auto split = [](double n) {
        return EquityEvent{day(n), EquityEvent::Split{{2, 1}}, PriceAdjustment::marketNominal};
    };
    const QuoteQuery::EventsOnly nominal{PriceAdjustment::marketNominal};
    QuoteFetchResult first;
    first.events = std::vector<EquityEvent>{split(1), split(5), split(8)};
    first.durableDateRange = days(0, 10);
    // Stores splits on days 1, 5 and 8 over 0–10.
    cache->storeFetchResult(first, query(days(0, 10), nominal));

    // The query asks 4–10 but the answer is durable only over 4–7: day 8 goes, nothing new after 7 is kept.
    QuoteFetchResult second;
    second.events = std::vector<EquityEvent>{split(6), split(9)};
    second.durableDateRange = days(4, 7);
    cache->storeFetchResult(second, query(days(4, 10), nominal));

    std::vector<Date> dates;
    const auto stored = cache->cachedFetchResult(query(days(0, 20), nominal));
    for (const auto& event : *stored.events)
        dates.push_back(event.date);
    // Day 1 lies outside the query range and stays. Days 5 and 8 lie inside 4–10 and are removed.
    // Day 6 lies inside the durable range 4–7 and is kept, while day 9 does not.
    EXPECT_EQ(dates, (std::vector<Date>{day(1), day(6)}));
}

// MARK: Coverage merge

TEST_F(QuoteCacheTest, AdjacentRangesMergeIntoOneCoverageRow)
{
    // This row has a different price code for the same interval, so it is never merged with the
    // nominal rows.
    insertCoverage(0, 30, 31, PriceAdjustment::adjustedForSplits);
    for (const DateRange range : {days(5, 10), days(10, 20), days(20, 25)})
        cache->storeFetchResult(quotesOver(range, {}), query(range, kDaily));
    EXPECT_EQ(coverageRows(), (std::vector<CoverageRow>{{5, 25, 31, 1}, {0, 30, 31, 2}}));

    // Ranges apart stay apart; one bridging them joins all three.
    cache->storeFetchResult(quotesOver(days(40, 45), {}), query(days(40, 45), kDaily));
    EXPECT_EQ(coverageRows().size(), 3u);
    // 24–41 overlaps both 5–25 and 40–45, so the three rows become one from day 5 to day 45.
    cache->storeFetchResult(quotesOver(days(24, 41), {}), query(days(24, 41), kDaily));
    EXPECT_EQ(coverageRows(), (std::vector<CoverageRow>{{5, 45, 31, 1}, {0, 30, 31, 2}}));
}

TEST_F(QuoteCacheTest, RangeInsideARowRewritesThatRow)
{
    cache->storeFetchResult(quotesOver(days(0, 10), {}), query(days(0, 10), kDaily));
    insertCoverage(0, 10, 31, PriceAdjustment::adjustedForSplits); // so that the first id is not reused
    const auto idOf = [&] {
        SQLiteResultSet row = db().executeQuery(QStringLiteral("SELECT id FROM coverage WHERE priceType = 1"));
        return row.next() ? row.int64ForColumn(QStringLiteral("id")) : std::nullopt;
    };
    const auto before = idOf();
    // 3–4 lies wholly inside 0–10, so the covered extent does not change.
    cache->storeFetchResult(quotesOver(days(3, 4), {}), query(days(3, 4), kDaily));
    EXPECT_EQ(coverageRows(), (std::vector<CoverageRow>{{0, 10, 31, 1}, {0, 10, 31, 2}}));
    // The id changes, so the row was replaced by a new one rather than left untouched.
    EXPECT_NE(idOf(), before);
}

TEST_F(QuoteCacheTest, BackwardCoverageRangeIsRefused)
{
    // addCoverage checks the range itself, not only when it is called through storeFetchResult.
    EXPECT_TRUE(dataInconsistencyText([&] { cache->addCoverage(equityRowId(), 31, 1, days(5, 2)); }).has_value());
    EXPECT_EQ(rowCount("coverage"), 0);
}

// MARK: Snapshots and deletion

TEST_F(QuoteCacheTest, SnapshotIsTheOneMinuteBarBeforeTheRecentDate)
{
    equity->setCalendar(Calendar(QStringLiteral("America/New_York")));
    equity->setRecentPrice(Decimal::fromString("42.5"));
    // 2024-03-15 15:59:30 in New York (19:59:30 UTC), and the same moment plus half a second.
    const Date barStart(1'710'532'740.0);
    // The 30.5 offset shows that a fractional recent date is accepted and mapped to the start of
    // its minute, unlike fractional quote dates.
    for (const double offset : {30.0, 30.5}) {
        db().executeUpdate(QStringLiteral("DELETE FROM quotes"));
        db().executeUpdate(QStringLiteral("DELETE FROM coverage"));
        equity->setRecentDate(barStart.addingSeconds(offset));
        // The recent price becomes a one-minute bar that holds only a close.
        cache->storeSnapshotQuote(equity);

        SQLiteResultSet row = db().executeQuery(QStringLiteral("SELECT * FROM quotes"));
        ASSERT_TRUE(row.next());
        EXPECT_EQ(row.dateForColumn(QStringLiteral("fromDate")), barStart) << offset;
        EXPECT_EQ(row.dateForColumn(QStringLiteral("toDate")), barStart.addingSeconds(60)) << offset;
        // Interval code 11 matches the coverage row expected for CurrentPeriodQuotes above.
        EXPECT_EQ(row.int64ForColumn(QStringLiteral("intervalType")), 11);
        EXPECT_EQ(row.int64ForColumn(QStringLiteral("priceType")), 0);
        EXPECT_EQ(row.decimalForColumn(QStringLiteral("close")), Decimal::fromString("42.5"));
        for (const char* absent : {"open", "low", "high", "volume"})
            EXPECT_TRUE(row.columnIsNull(QString::fromUtf8(absent))) << absent;
        EXPECT_FALSE(row.next());
        row.close();

        // The snapshot also records coverage of exactly its own minute.
        SQLiteResultSet covered = db().executeQuery(QStringLiteral("SELECT * FROM coverage"));
        ASSERT_TRUE(covered.next());
        EXPECT_EQ(covered.dateForColumn(QStringLiteral("fromDate")), barStart);
        EXPECT_EQ(covered.dateForColumn(QStringLiteral("toDate")), barStart.addingSeconds(60));
        EXPECT_EQ(covered.int64ForColumn(QStringLiteral("intervalType")), 11);
        EXPECT_EQ(covered.int64ForColumn(QStringLiteral("priceType")), 0);
        EXPECT_FALSE(covered.next());
    }

    // On a whole minute the bar is the minute before.
    db().executeUpdate(QStringLiteral("DELETE FROM quotes"));
    // This recent date falls exactly on a minute boundary, so the bar ends there and starts at
    // barStart. Coverage is not cleared here, and only the quote row is checked.
    equity->setRecentDate(barStart.addingSeconds(60));
    cache->storeSnapshotQuote(equity);
    SQLiteResultSet row = db().executeQuery(QStringLiteral("SELECT * FROM quotes"));
    ASSERT_TRUE(row.next());
    EXPECT_EQ(row.dateForColumn(QStringLiteral("fromDate")), barStart);
}

TEST_F(QuoteCacheTest, SnapshotNeedsARecentDateAndPrice)
{
    // A recent date without a recent price is still refused.
    equity->setRecentDate(day(1));
    EXPECT_EQ(dataInconsistencyText([&] { cache->storeSnapshotQuote(equity); }),
              QStringLiteral("Equity is missing date and/or price for recent snapshot quote."));
    EXPECT_EQ(rowCount("quotes"), 0);
}

TEST_F(QuoteCacheTest, DeletingQuotesAndCoverageKeepsEventsAndTheEquity)
{
    // Storing quotes and an event together writes one quote coverage row and one event coverage
    // row.
    QuoteFetchResult result = quotesOver(days(0, 2), {dailyQuote(0, "1")});
    result.events = std::vector<EquityEvent>{{day(1), EquityEvent::Split{{2, 1}}, PriceAdjustment::marketNominal}};
    cache->storeFetchResult(result, query(days(0, 2), kDaily));
    ASSERT_EQ(coverageRows().size(), 2u);

    // Both coverage rows go, the event one included, while the event itself and the equity row
    // stay.
    cache->deleteQuotesAndCoverage(*equity);
    EXPECT_EQ(rowCount("quotes"), 0);
    EXPECT_EQ(rowCount("coverage"), 0);
    EXPECT_EQ(rowCount("events"), 1);
    EXPECT_EQ(rowCount("equities"), 1);

    // An equity the cache has not seen in this run: nothing happens.
    EXPECT_NO_THROW(cache->deleteQuotesAndCoverage(*cache->equityInfo(QStringLiteral("NEVER"))));
}
