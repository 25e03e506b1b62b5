/*
 * Tests NominalQuoteProvider, which knows any symbol without a data source. Search maps the text
 * to one non-authoritative equity with an upper-cased id and no price, and it answers on the main
 * thread after search returns. Fetches succeed with an empty nominal result off the main thread,
 * and refreshes succeed on the main thread.
 */
#include "NominalQuoteProvider.h"

#include "FakeQuoteSource.h"
#include "QuoteCacheTestSupport.h"

#include "Dispatch.h"
#include "EventLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

using namespace quorvel;
using namespace quorvel::test;

TEST(NominalQuoteProvider, SearchKnowsAnySymbolAsOneBareEquity)
{
    auto provider = std::make_shared<NominalQuoteProvider>();
    EXPECT_EQ(provider->name(), "Nominal");

    std::vector<QuoteProvider::Equities> answers;
    std::atomic<bool> returned = false;
    // Starts true and is cleared if any answer comes off the main thread or before search returns;
    // the returned flag, set right after the call, detects the second case.
    bool answeredOnMainAfterReturn = true;
    for (const char* text : {"abc", "Abc"}) {
        returned = false;
        provider->search(text, [&](Result<QuoteProvider::Equities> result) {
            answeredOnMainAfterReturn = answeredOnMainAfterReturn && returned && DispatchQueue::isMainThread();
            answers.push_back(result.value());
        });
        returned = true;
        // The first character tells the two texts apart, so the wait is for one answer and then
        // for two.
        ASSERT_TRUE(spinUntil([&] { return answers.size() == (text[0] == 'a' ? 1u : 2u); }));
    }
    EXPECT_TRUE(answeredOnMainAfterReturn);
    ASSERT_EQ(answers[0].size(), 1u);
    const auto equity = answers[0].front();
    EXPECT_EQ(equity->id(), "ABC");
    EXPECT_EQ(equity->symbol(), "ABC");
    EXPECT_FALSE(equity->recentPrice());
    EXPECT_FALSE(equity->isAuthoritative());
    EXPECT_EQ(equity->quoteProvider().lock(), provider);
    // abc and Abc map to the same equity object, and equityInfo returns it too.
    EXPECT_EQ(answers[1], answers[0]) << "the same object for as long as it is held";
    EXPECT_EQ(provider->equityInfo("ABC"), equity);
}

TEST(NominalQuoteProvider, FetchAndRefreshSucceedWithNothing)
{
    auto provider = std::make_shared<NominalQuoteProvider>();
    auto equity = provider->equityInfo("ABC");

    FetchOutcomes outcomes;
    // The adjuster is not used: even none will do.
    provider->fetchQuotes({equity, days(0, 5), QuoteQuery::EventsOnly{PriceAdjustment::adjustedForSplits}}, nullptr,
                          outcomes.completion());
    std::atomic<bool> refreshed = false;
    bool refreshSucceeded = false;
    provider->refreshEquities({equity}, [&](Result<void> result) {
        // The refresh completion must run on the main thread.
        refreshSucceeded = result.isSuccess() && DispatchQueue::isMainThread();
        refreshed = true;
    });
    ASSERT_TRUE(spinUntil([&] { return outcomes.count() == 1 && refreshed; }));
    EXPECT_TRUE(refreshSucceeded);
    EXPECT_FALSE(outcomes.anyOnMainThread());
    // Empty quote and event lists with a durable range that is empty at the distant past, so the
    // result covers no dates.
    EXPECT_EQ(outcomes.at(0).value(), (QuoteFetchResult{std::vector<Quote>{}, PriceAdjustment::marketNominal,
                                                        std::vector<EquityEvent>{}, DateRange::emptyAtDistantPast()}));
}
