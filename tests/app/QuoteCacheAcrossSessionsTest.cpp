// The quote cache across sessions, against a fresh computation: seeded random sequences of reads of daily bars
// through the provider that joins a long-lived cache and the quote service, while the clock moves through
// sessions, nights, weekends and a holiday and the service goes away and comes back. Every read must answer what
// the market holds at that moment: each session that has opened once, a closed one with its close and whole, the
// running one with its price so far and partial, none stale. While the service is away a read may fail; the part
// its failure carries must then be such bars, and hold every bar of the pieces the cache covers and of the spans it
// says it holds whole.
//
// QUORVEL_LONG_TESTS=1 runs many more sequences.
#include "CacheQuoteProvider.h"
#include "ClockOverride.h"
#include "EventLoop.h"
#include "PartialFetchError.h"
#include "PriceAdjuster.h"
#include "SmartQuoteProvider.h"

#include "FakeYahooServer.h"
#include "SessionMarket.h"
#include "YahooTestSupport.h"

#include <QNetworkProxy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using PriceAdjustment = QuoteQuery::PriceAdjustment;

// Weekdays of three weeks of February 2024 but Presidents' Day, Monday the 19th.
SessionMarket threeWeeks()
{
    SessionMarket market;
    for (int64_t day = 5; day <= 23; ++day) {
        const Date noon = newYorkTime(2024, 2, day, 12);
        const int64_t weekday = newYork().components(noon).weekday.value_or(0);
        if (weekday != 1 && weekday != 7 && day != 19)
            market.addSession(2024, 2, day);
    }
    SessionMarket::Listing listing;
    for (size_t k = 0; k < market.sessions.size(); ++k) {
        listing.closes.push_back(QString::number(20 + 0.25 * static_cast<double>(k), 'f', 2));
        listing.prices.push_back(QString::number(19.9 + 0.25 * static_cast<double>(k), 'f', 2));
    }
    market.listings = {{"ACME", listing}};
    return market;
}

struct Bar {
    int64_t from;
    Decimal close; // compared by value
    bool partial;
    friend bool operator==(const Bar&, const Bar&) = default;
};

std::string describe(const std::vector<Bar>& bars)
{
    std::ostringstream text;
    for (const Bar& bar : bars)
        text << bar.from << ":" << bar.close.toString().toStdString() << (bar.partial ? "p " : " ");
    return text.str();
}

// The market's daily bars that start in the range, as they stand now.
std::vector<Bar> marketBars(const SessionMarket& market, const DateRange& range)
{
    std::vector<Bar> bars;
    for (size_t k = 0; k < market.sessions.size(); ++k) {
        const Date open = market.sessions[k].open;
        if (open <= market.now && range.contains(open))
            bars.push_back({seconds(open), Decimal::parse(market.close("ACME", k)).value(), market.isRunning(k)});
    }
    return bars;
}

// An answer's bars that start in the range (an answer may bring the session before it along).
std::vector<Bar> barsIn(const std::vector<Quote>& quotes, const DateRange& range)
{
    std::vector<Bar> bars;
    for (const Quote& quote : quotes)
        if (range.contains(quote.fromDate))
            bars.push_back({seconds(quote.fromDate), quote.close.value_or(Decimal::nan()), quote.isPartial});
    return bars;
}

void runSequence(uint64_t seed, int reads)
{
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937_64 random(seed);
    const auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };

    QTemporaryDir folder;
    SessionMarket market = threeWeeks();
    std::atomic<double> clockSeconds = 0;
    const auto setNow = [&](Date now) {
        market.now = now;
        clockSeconds = now.secondsSince1970;
    };
    setNow(newYorkTime(2024, 2, 5, 7));
    ClockOverride clock([&clockSeconds] { return Date(clockSeconds.load()); });
    FakeYahooServer server;
    market.serve(server);
    const auto cache = std::make_shared<CacheQuoteProvider>(folder.filePath(QStringLiteral("QuoteCache.sqlite3")));
    const auto provider = std::make_shared<SmartQuoteProvider>(makeProvider(server), cache);
    const auto acme = provider->equityInfo(QStringLiteral("ACME"));
    {
        Captured<Result<void>> described;
        provider->refreshEquities({acme}, described.completion());
        ASSERT_TRUE(described.wait() && described.value().isSuccess());
    }

    bool online = true;
    std::optional<QuoteQuery> previous;
    const Date lastMoment = newYorkTime(2024, 2, 27, 12);
    for (int step = 0; step < reads && market.now < lastMoment; ++step) {
        // The clock moves on by one to thirty hours: to before an open, into a session, past a close, over a
        // weekend or the holiday.
        setNow(market.now.addingSeconds(3600.0 * std::uniform_int_distribution<int>(1, 30)(random)));
        if (chance(0.3)) {
            online = !online;
            if (online)
                server.acceptConnections();
            else
                server.refuseConnections();
        }
        if (online && chance(0.2)) {
            Captured<Result<void>> refreshed;
            provider->refreshEquities({acme}, refreshed.completion());
            ASSERT_TRUE(refreshed.wait());
        }

        // Daily bars from a day of the three weeks up to the present moment or a later day, as the history tab
        // and the portfolio pane ask for them; or the read before again.
        std::optional<QuoteQuery> read = previous;
        if (!read || chance(0.7)) {
            const int64_t first = std::uniform_int_distribution<int64_t>(1, 26)(random);
            const int64_t last = std::uniform_int_distribution<int64_t>(first, 27)(random);
            const Date end = newYorkTime(2024, 2, last + 1, 0);
            const PriceAdjustment prices =
                chance(0.5) ? PriceAdjustment::marketNominal : PriceAdjustment::adjustedForSplits;
            read = QuoteQuery{acme,
                              {newYorkTime(2024, 2, first, 0), chance(0.5) ? std::min(end, market.now) : end},
                              QuoteQuery::Quotes{QuoteInterval::oneDay, prices}};
            if (read->dateRange.upperBound < read->dateRange.lowerBound)
                read->dateRange.upperBound = read->dateRange.lowerBound;
        }
        previous = read;
        const QuoteQuery& query = *read;
        const std::string what = "step " + std::to_string(step) + (online ? " online" : " offline") + ", " +
                                 std::to_string(seconds(query.dateRange.lowerBound)) + ".." +
                                 std::to_string(seconds(query.dateRange.upperBound)) + " at " +
                                 std::to_string(seconds(market.now));
        SCOPED_TRACE(what);

        Captured<Result<QuoteFetchResult>> fetched;
        provider->fetchQuotes(query, std::make_shared<PriceAdjuster>(provider), fetched.completion());
        ASSERT_TRUE(fetched.wait(std::chrono::seconds(20)));
        const Result<QuoteFetchResult> answer = fetched.value();
        const std::vector<Bar> expected = marketBars(market, query.dateRange);
        if (answer.isSuccess()) {
            ASSERT_TRUE(answer.value().quotes.has_value());
            const std::vector<Bar> got = barsIn(*answer.value().quotes, query.dateRange);
            EXPECT_EQ(got, expected) << "got " << describe(got) << "\nexpected " << describe(expected);
            continue;
        }
        ASSERT_FALSE(online) << answer.errorText();
        // Offline: what the failure carries is the market's, and holds every bar the cache covers.
        const auto part = PartialFetchError::partOf(answer.error());
        const std::vector<Bar> carried =
            part && part->quotes ? barsIn(*part->quotes, query.dateRange) : std::vector<Bar>{};
        for (const Bar& bar : carried)
            EXPECT_NE(std::find(expected.begin(), expected.end(), bar), expected.end())
                << "carried " << describe({bar}) << "\nexpected " << describe(expected);
        for (const QuoteQuery& covered : cache->analyzeCoverage(query).cachedQueries)
            for (const Bar& bar : marketBars(market, covered.dateRange))
                EXPECT_NE(std::find(carried.begin(), carried.end(), bar), carried.end())
                    << "the cache covers " << describe({bar}) << "\ncarried " << describe(carried);
        // The spans it says it holds whole hold every bar the market has in them, and no other.
        for (const DateRange& whole : PartialFetchError::wholeRangesOf(answer.error())) {
            const std::vector<Bar> held = part && part->quotes ? barsIn(*part->quotes, whole) : std::vector<Bar>{};
            EXPECT_EQ(held, marketBars(market, whole)) << "holds " << seconds(whole.lowerBound) << ".."
                                                       << seconds(whole.upperBound) << " whole: " << describe(held);
        }
    }
}

TEST(QuoteCacheAcrossSessions, EveryReadAnswersWhatTheMarketHoldsOnlineAndOfflineInRandomSequences)
{
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    const bool isLong = std::getenv("QUORVEL_LONG_TESTS") != nullptr;
    const uint64_t seeds = isLong ? 40 : 3;
    for (uint64_t seed = 1; seed <= seeds && !::testing::Test::HasFatalFailure(); ++seed)
        runSequence(seed, isLong ? 120 : 40);
    QNetworkProxy::setApplicationProxy(QNetworkProxy::DefaultProxy);
}

} // namespace
