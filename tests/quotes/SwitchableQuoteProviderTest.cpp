/*
 * Tests SwitchableQuoteProvider over a FakeQuoteSource: how raw values map to data sources, how
 * the name and fetches follow the chosen data source, that a search yields one equity shared by
 * every layer of the chain, that a refresh hands equities to the switchable provider only on
 * success, and that a cache path that cannot be opened makes construction throw. Chain builds each
 * fixture, a scripted fake source plus a switchable provider caching into a temporary folder, and
 * reaches the inner smart and cache providers through it. search() turns the asynchronous search
 * into a blocking call by spinning until its completion has run.
 */
#include "SwitchableQuoteProvider.h"

#include "FakeQuoteSource.h"
#include "PriceAdjuster.h"
#include "QuoteCacheTestSupport.h"
#include "QuoteProviderError.h"

#include "EventLoop.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using DataSource = SwitchableQuoteProvider::DataSource;

// A switchable provider over a fake source, its cache in a temporary folder.
struct Chain {
    Chain()
    {
        EXPECT_TRUE(folder.isValid());
        // Each query gets one bar per 86 400-second step from the lower bound up to, but not
        // including, the upper bound, so days(0, 5) yields the five bars
        // FetchesGoToTheChosenProvider expects.
        source->script = [](const QuoteQuery& query) {
            std::vector<Quote> bars;
            for (Date from = query.dateRange.lowerBound; from < query.dateRange.upperBound;
                 from = from.addingSeconds(86'400))
                bars.push_back({from, from.addingSeconds(86'400), std::nullopt, Decimal(10), std::nullopt, std::nullopt,
                                std::nullopt});
            // The answer passes the queried range back unchanged as its last member, so the whole
            // requested range counts as answered.
            return Result<QuoteFetchResult>::success(
                {bars, QuoteQuery::PriceAdjustment::marketNominal, std::nullopt, query.dateRange});
        };
        // Made in the body rather than the member list because it needs the folder's path; folder
        // and source are declared earlier, so both exist by now.
        switchable = std::make_shared<SwitchableQuoteProvider>(source, folder.filePath("Cache.sqlite3"));
    }
    std::shared_ptr<SmartQuoteProvider> smart() const { return switchable->smartQuoteProvider(); }
    // The cache is reached only through the smart provider, the same object the switchable
    // provider fetches through.
    std::shared_ptr<CacheQuoteProvider> cache() const { return smart()->cacheProvider(); }

    QTemporaryDir folder;
    std::shared_ptr<FakeQuoteSource> source = std::make_shared<FakeQuoteSource>();
    std::shared_ptr<SwitchableQuoteProvider> switchable;
};

QuoteProvider::Equities search(QuoteProvider& provider)
{
    std::optional<Result<QuoteProvider::Equities>> answer;
    // Atomic because the completion may run on another thread while this one spins.
    std::atomic<bool> answered = false;
    provider.search(QStringLiteral("ABC"), [&](Result<QuoteProvider::Equities> result) {
        answer = std::move(result);
        answered = true;
    });
    EXPECT_TRUE(spinUntil([&] { return answered.load(); }));
    // On a timeout the EXPECT above has already failed; an empty list is returned so the empty
    // optional is never dereferenced.
    return answered ? answer->value() : QuoteProvider::Equities{};
}

} // namespace

TEST(SwitchableQuoteProvider, DataSourcesAreMadeOnlyFromTheirRawValues)
{
    struct Case {
        int rawValue;
        std::optional<DataSource> dataSource;
    };
    // Only 1 to 3 name a data source; 0 and 4 sit just outside that range and must give nullopt.
    for (const Case& c : std::vector<Case>{{0, std::nullopt},
                                           {1, DataSource::sourceAndCache},
                                           {2, DataSource::sourceOnly},
                                           {3, DataSource::cacheOnly},
                                           {4, std::nullopt}})
        EXPECT_EQ(SwitchableQuoteProvider::dataSourceFromRawValue(c.rawValue), c.dataSource) << c.rawValue;
}

TEST(SwitchableQuoteProvider, NameFollowsTheDataSource)
{
    Chain chain;
    EXPECT_EQ(chain.switchable->dataSource(), DataSource::sourceAndCache);
    EXPECT_EQ(chain.switchable->name(), "Fake");
    chain.switchable->setDataSource(DataSource::cacheOnly);
    // Cache-only has no source behind it, so its name is empty; both modes that reach the source
    // take the source's name.
    EXPECT_EQ(chain.switchable->name(), "");
    chain.switchable->setDataSource(DataSource::sourceOnly);
    EXPECT_EQ(chain.switchable->name(), "Fake");
    chain.switchable->setDataSource(DataSource::sourceAndCache);
    EXPECT_EQ(chain.switchable->name(), "Fake");
}

TEST(SwitchableQuoteProvider, FetchesGoToTheChosenProvider)
{
    struct Case {
        DataSource dataSource;
        size_t sourceFetches;
        size_t bars;
        bool cachedAfterwards;
    };
    // Source-and-cache fetches once and stores the bars; source-only fetches without storing, so
    // the coverage check still finds gaps; cache-only never reaches the source and, with an empty
    // cache, succeeds with zero bars.
    const std::vector<Case> cases{{DataSource::sourceAndCache, 1, 5, true},
                                  {DataSource::sourceOnly, 1, 5, false},
                                  {DataSource::cacheOnly, 0, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.dataSource));
        Chain chain;
        chain.switchable->setDataSource(c.dataSource);
        auto equity = chain.switchable->equityInfo("ABC");
        const QuoteQuery query{equity, days(0, 5),
                               QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal}};
        FetchOutcomes outcomes;
        chain.switchable->fetchQuotes(query, std::make_shared<PriceAdjuster>(chain.switchable), outcomes.completion());
        ASSERT_TRUE(spinUntil([&] { return outcomes.count() == 1; }));
        ASSERT_TRUE(outcomes.at(0).isSuccess()) << outcomes.at(0).errorText();
        EXPECT_EQ(outcomes.at(0).value().quotes->size(), c.bars);
        EXPECT_EQ(chain.source->fetchCount(), c.sourceFetches);
        // No missing queries means the cache now holds the whole range.
        EXPECT_EQ(chain.cache()->analyzeCoverage(query).missingQueries.empty(), c.cachedAfterwards);
    }
}

TEST(SwitchableQuoteProvider, OneIdentifierMeansOneEquityNamingTheSwitchableProvider)
{
    Chain chain;
    chain.source->searchIds = {"ABC"};
    std::shared_ptr<EquityInfo> equity;
    // The cache finds only an identifier it has stored, so it is asked last.
    for (DataSource dataSource : {DataSource::sourceAndCache, DataSource::sourceOnly, DataSource::cacheOnly}) {
        SCOPED_TRACE(int(dataSource));
        chain.switchable->setDataSource(dataSource);
        const auto found = search(*chain.switchable);
        ASSERT_EQ(found.size(), 1u);
        // The equity found first becomes the reference that every later data source must return as
        // the same object.
        if (!equity)
            equity = found.front();
        EXPECT_EQ(found.front(), equity);
        EXPECT_EQ(equity->quoteProvider().lock(), chain.switchable);

        // Each layer's lookup by identifier must give back that same instance, not a copy
        // describing the same equity.
        EXPECT_EQ(chain.smart()->equityInfo("ABC"), equity);
        EXPECT_EQ(chain.source->equityInfo("ABC"), equity);
        EXPECT_EQ(chain.cache()->equityInfo("ABC"), equity);
        EXPECT_EQ(chain.switchable->equityInfo("ABC"), equity);
        EXPECT_EQ(equity->quoteProvider().lock(), chain.switchable);
    }
}

TEST(SwitchableQuoteProvider, RefreshTakesTheEquitiesOverOnlyOnSuccess)
{
    struct Case {
        std::optional<QuoteProviderError> error;
    };
    for (const Case& c : std::vector<Case>{{std::nullopt}, {QuoteProviderError::notAvailable()}}) {
        Chain chain;
        chain.switchable->setDataSource(DataSource::sourceOnly);
        chain.source->refreshError = c.error;
        auto equity = chain.smart()->equityInfo("ABC");
        // Precondition: before the refresh the equity names the smart provider, so any change
        // afterwards comes from the refresh itself.
        ASSERT_EQ(equity->quoteProvider().lock(), chain.smart());

        std::optional<Result<void>> answer;
        std::atomic<bool> answered = false;
        chain.switchable->refreshEquities({equity}, [&](Result<void> result) {
            answer = std::move(result);
            answered = true;
        });
        ASSERT_TRUE(spinUntil([&] { return answered.load(); }));
        EXPECT_EQ(answer->errorAs<QuoteProviderError>(), c.error);
        // Success moves the equity over to the switchable provider; after a failure it still names
        // the smart provider.
        EXPECT_EQ(equity->quoteProvider().lock() == chain.switchable, !c.error);
    }
}

TEST(SwitchableQuoteProvider, ACacheThatCannotBeOpenedFailsTheCreation)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The folder's own path is passed where a database file is expected.
    EXPECT_ANY_THROW(std::make_shared<SwitchableQuoteProvider>(std::make_shared<FakeQuoteSource>(), folder.path()))
        << "a folder is no database file";
}
