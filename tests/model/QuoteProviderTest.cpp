/*
 * Exercises the base QuoteProvider. Its registry hands out one live EquityInfo per identifier,
 * holds it weakly and can be shared between providers. Currency pairs are resolved through the
 * overridable equityInfo(). Search, refresh and fetch answer like a provider without data and
 * complete on the main thread after the call has returned. One test runs lookups and fetches from
 * worker threads against the registry filled on the main thread. The last tests pin the
 * descriptions that QuoteProviderError shows to users and its equality.
 */
#include "QuoteProvider.h"
#include "QuoteProviderError.h"

#include "Dispatch.h"
#include "EventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

using namespace quorvel;
using quorvel::test::spinUntil;
using PriceAdjustment = QuoteQuery::PriceAdjustment;

namespace {

// A provider that resolves identifiers its own way, to show that currency pairs go through equityInfo().
class RecordingProvider : public QuoteProvider {
public:
    // Logs each requested identifier, then defers to the base registry, so the equity that comes
    // back is still the one the registry tracks.
    std::shared_ptr<EquityInfo> equityInfo(const QString& id) override
    {
        requested.push_back(id);
        return QuoteProvider::equityInfo(id);
    }
    std::vector<QString> requested;
};

// Where and when a completion ran.
struct Delivery {
    // Set by the test right after the asynchronous call returns. record() copies it to tell
    // whether the completion ran later rather than inside the call.
    std::atomic<bool> returned = false;
    // Set last in record(), after the other fields, so a waiter that sees it also finds them
    // filled in.
    std::atomic<bool> delivered = false;
    bool deliveredAfterReturn = false;
    bool onMainThread = false;
    // Counts deliveries, so a completion that runs twice is caught.
    int count = 0;

    void record()
    {
        deliveredAfterReturn = returned;
        onMainThread = DispatchQueue::isMainThread();
        ++count;
        delivered = true;
    }
};

} // namespace

// An equity stays cached only while someone holds it. Releasing the last reference expires it, and
// the next lookup makes a fresh object in its default state, here not authoritative.
TEST(QuoteProvider, HandsOutOneLiveEquityPerIdentifier)
{
    auto provider = std::make_shared<QuoteProvider>();
    auto first = provider->equityInfo("ABC");
    EXPECT_EQ(provider->equityInfo("ABC"), first) << "the same object while it is held";
    EXPECT_EQ(first->quoteProvider().lock(), provider);
    EXPECT_NE(provider->equityInfo("XYZ"), first);

    first->setAuthoritative(true);
    const std::weak_ptr<EquityInfo> released = first;
    first.reset();
    EXPECT_TRUE(released.expired()) << "the registry holds equities weakly";
    auto fresh = provider->equityInfo("ABC");
    EXPECT_FALSE(fresh->isAuthoritative());
    EXPECT_EQ(fresh->symbol(), "ABC");
}

TEST(QuoteProvider, ProvidersSharingATableShareEquities)
{
    auto a = std::make_shared<QuoteProvider>();
    auto b = std::make_shared<QuoteProvider>();
    // b now uses a's table, so an equity made through a is the one b returns.
    b->setEquitiesById(a->equitiesById());
    auto equity = a->equityInfo("ABC");
    EXPECT_EQ(b->equityInfo("ABC"), equity);
}

// Equality of equities depends on their provider. While it lives, two objects with the same id are
// equal; once it is gone, only an object compared with itself is equal. Their hashes still agree.
TEST(QuoteProvider, EquitiesKeepTheirIdentityAfterTheProviderIsGone)
{
    auto provider = std::make_shared<QuoteProvider>();
    auto held = provider->equityInfo("ABC");
    // Made outside the registry, so it is a different object from held with the same id.
    auto other = std::make_shared<EquityInfo>("ABC", provider);
    ASSERT_TRUE(*held == *other);

    provider.reset();
    EXPECT_TRUE(held->quoteProvider().expired());
    EXPECT_FALSE(*held == *other);
    EXPECT_TRUE(*held == *held);
    EXPECT_EQ(held->hash(), other->hash());
}

// The pair's id and symbol read "FX BASE/QUOTE", and it is priced in the quote currency. The first
// lookup goes through equityInfo() exactly once, and a repeat call returns the same object.
TEST(QuoteProvider, CurrencyPairIsResolvedThroughEquityInfoAndPricedInTheTargetCurrency)
{
    auto provider = std::make_shared<RecordingProvider>();
    const Currency eur = *Currency::byCode("EUR");
    const Currency usd = *Currency::byCode("USD");

    auto pair = provider->currencyPairEquityInfo(eur, usd);
    EXPECT_EQ(pair->id(), "FX EUR/USD");
    EXPECT_EQ(pair->symbol(), "FX EUR/USD");
    EXPECT_EQ(pair->currency(), usd);
    EXPECT_EQ(pair->currency().minorUnits, usd.minorUnits);
    EXPECT_EQ(provider->requested, std::vector<QString>{"FX EUR/USD"});
    EXPECT_EQ(provider->currencyPairEquityInfo(eur, usd), pair);
}

// With no data of its own, the base provider has an empty name, treats a query as its own single
// subquery, and offers no intervals.
TEST(QuoteProvider, BaseOperationsAnswerLikeAProviderWithoutData)
{
    auto provider = std::make_shared<QuoteProvider>();
    auto equity = provider->equityInfo("ABC");
    const QuoteQuery query{
        equity, {Date(0), Date(86'400)}, QuoteQuery::Quotes{QuoteInterval::oneDay, PriceAdjustment::marketNominal}};

    EXPECT_EQ(provider->name(), "");
    const auto pieces = provider->subqueries(query);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_TRUE(pieces.front() == query);
    EXPECT_TRUE(provider->availableIntervals(equity, query.dateRange).empty());
}

TEST(QuoteProvider, BaseCompletionsArriveOnTheMainQueueAfterTheCallReturns)
{
    auto provider = std::make_shared<QuoteProvider>();
    // The base provider answers without the adjuster: with none at all it must still answer.
    const std::shared_ptr<PriceAdjuster> noAdjuster;
    auto equity = provider->equityInfo("ABC");
    const QuoteQuery query{equity, {Date(0), Date(86'400)}, QuoteQuery::EventsWithoutAdjustment{}};

    Delivery search, refresh, fetch;
    std::optional<Result<QuoteProvider::Equities>> searchResult;
    std::optional<Result<void>> refreshResult;
    std::optional<Result<QuoteFetchResult>> fetchResult;

    provider->search("abc", [&](Result<QuoteProvider::Equities> result) {
        searchResult = std::move(result);
        search.record();
    });
    // Set only once search() has returned; a completion that ran inside the call would still see
    // it false.
    search.returned = true;
    provider->refreshEquities({equity}, [&](Result<void> result) {
        refreshResult = std::move(result);
        refresh.record();
    });
    refresh.returned = true;
    provider->fetchQuotes(query, noAdjuster, [&](Result<QuoteFetchResult> result) {
        fetchResult = std::move(result);
        fetch.record();
    });
    fetch.returned = true;

    // Waits for all three completions; the assertion fails if spinUntil gives up first.
    ASSERT_TRUE(spinUntil([&] { return search.delivered && refresh.delivered && fetch.delivered; }));
    for (const Delivery* d : {&search, &refresh, &fetch}) {
        EXPECT_TRUE(d->deliveredAfterReturn);
        EXPECT_TRUE(d->onMainThread);
        EXPECT_EQ(d->count, 1);
    }
    ASSERT_TRUE(searchResult->isSuccess());
    EXPECT_TRUE(searchResult->value().empty());
    EXPECT_TRUE(refreshResult->isSuccess());
    // Fetch is the one base operation that fails, and it fails with notAvailable, whose text is
    // "Not available.".
    ASSERT_TRUE(fetchResult->isFailure());
    EXPECT_EQ(fetchResult->errorAs<QuoteProviderError>(), QuoteProviderError::notAvailable());
    EXPECT_EQ(fetchResult->errorText(), "Not available.");
}

// Sixteen tasks on the global queue look up the equity and the currency pair made on the main
// thread. Each also makes and drops a throwaway equity, and each fetch must complete on the main
// thread.
TEST(QuoteProvider, CallsFromWorkerThreadsShareTheMainThreadsRegistry)
{
    auto provider = std::make_shared<QuoteProvider>();
    auto held = provider->equityInfo("ABC");
    const Currency eur = *Currency::byCode("EUR");
    const Currency usd = *Currency::byCode("USD");
    auto pair = provider->currencyPairEquityInfo(eur, usd);

    constexpr int kWorkers = 16;
    std::atomic<int> sameEquity = 0, samePair = 0, fetchesOnMain = 0, finished = 0;
    for (int i = 0; i < kWorkers; ++i) {
        // provider is captured by value so every task keeps it alive. The counters and shared
        // objects are captured by reference, and they outlive the tasks because the test waits for
        // finished below.
        DispatchQueue::globalQueue()->async([&, provider, i] {
            if (provider->equityInfo("ABC") == held)
                ++sameEquity;
            if (provider->currencyPairEquityInfo(eur, usd) == pair)
                ++samePair;
            provider->equityInfo(QString("W%1").arg(i % 4)); // minted and dropped off the main thread
            // An empty range at the distant past and no adjuster; only the thread the completion
            // runs on is checked.
            provider->fetchQuotes({held, DateRange::emptyAtDistantPast(), QuoteQuery::EventsWithoutAdjustment{}},
                                  nullptr, [&](Result<QuoteFetchResult>) {
                                      if (DispatchQueue::isMainThread())
                                          ++fetchesOnMain;
                                      ++finished;
                                  });
        });
    }
    // Every task has finished only once all 16 completions have run.
    ASSERT_TRUE(spinUntil([&] { return finished == kWorkers; }));
    EXPECT_EQ(sameEquity, kWorkers);
    EXPECT_EQ(samePair, kWorkers);
    EXPECT_EQ(fetchesOnMain, kWorkers);
}

TEST(QuoteProviderError, DescriptionsReadAsTheUserSeesThem)
{
    struct Case {
        QuoteProviderError error;
        std::optional<QString> description;
    };
    const std::vector<Case> cases{
        {QuoteProviderError::dataInconsistency("Bad row."), QString("Bad row.")},
        {QuoteProviderError::dataInconsistency(), std::nullopt},
        {QuoteProviderError::currencyMismatch("USD", "EUR"),
         QString("Currency mismatch; expected USD but received EUR.")},
        {QuoteProviderError::unsupportedCurrency("ABC"), QString("Currency code \"ABC\" is not recognized.")},
        {QuoteProviderError::unrecognizedTimeZone("Mars/Olympus"),
         QString::fromUtf8("\u201CMars/Olympus\u201D is an unrecognized time zone name.")},
        {QuoteProviderError::unsupportedPriceAdjustment(PriceAdjustment::marketNominal,
                                                        PriceAdjustment::adjustedForSplits),
         QString::fromUtf8("Can\u2019t transform from marketNominal to adjustedForSplits.")},
        {QuoteProviderError::notAvailable(), QString("Not available.")},
        {QuoteProviderError::queryNotSatisfied(), QString("Fetch result does not satisfy the query.")},
    };
    for (const auto& c : cases) {
        // When an error has no description of its own, what() falls back to genericDescription().
        EXPECT_EQ(c.error.errorDescription(), c.description) << c.error.what();
        EXPECT_EQ(QString::fromUtf8(c.error.what()), c.description.value_or(QuoteProviderError::genericDescription()));
    }
}

// Payload order matters: swapping the two currencies or the two adjustments gives a different
// error.
TEST(QuoteProviderError, EqualityComparesCaseAndPayload)
{
    EXPECT_EQ(QuoteProviderError::dataInconsistency(), QuoteProviderError::dataInconsistency());
    EXPECT_EQ(QuoteProviderError::dataInconsistency("x"), QuoteProviderError::dataInconsistency("x"));
    EXPECT_NE(QuoteProviderError::dataInconsistency("x"), QuoteProviderError::dataInconsistency());
    EXPECT_NE(QuoteProviderError::currencyMismatch("USD", "EUR"), QuoteProviderError::currencyMismatch("EUR", "USD"));
    EXPECT_NE(QuoteProviderError::unsupportedPriceAdjustment(PriceAdjustment::marketNominal,
                                                             PriceAdjustment::adjustedForSplits),
              QuoteProviderError::unsupportedPriceAdjustment(PriceAdjustment::adjustedForSplits,
                                                             PriceAdjustment::marketNominal));
    EXPECT_NE(QuoteProviderError::notAvailable(), QuoteProviderError::queryNotSatisfied());
}
