#pragma once

#include "CacheQuoteProvider.h"
#include "QuoteProvider.h"

#include <memory>
#include <unordered_set>
#include <vector>

namespace quorvel {

// The provider that puts the local quote cache in front of a source (the web service, or any provider).
// A fetch reads what the cache covers, has the caller's price adjuster convert what the cache holds only in
// another price adjustment, fetches the rest from the source in the source's own pieces, merges every
// answer into one, and writes what it fetched or converted back to the cache in one step before answering.
// When an answer shows an event newer than the cache's event coverage, the equity's cached quotes are
// thrown away and the whole query is fetched again. Searches and refreshes keep the cache's equity rows
// current.
//
// The provider, its source and its cache share one table of equities, so that all three hand out the same
// EquityInfo object for an identifier; the equities it hands out name it as their provider.
//
// Threads: the cache is read on the main thread and written in one synchronous step on the main queue,
// entered from whichever thread delivered the answers; neither waits for another program's lock on the file. The
// answers of one fetch are merged one at a time on that fetch's own serial queue. Completions of fetchQuotes come on
// the global queue; those of search and refreshEquities on the thread that delivered the source's answer. Closures hold
// the provider weakly.
//
// A price query answered wholly from the cache is answered again from memory, without reading the cache,
// while nothing has been written to the cache file since: a pane that refetches the quotes of hundreds of
// equities after every change to its ledger reads them once.
//
// Made with std::make_shared on the main thread.
class SmartQuoteProvider : public QuoteProvider {
public:
    // Shares this provider's table of equities with the source and the cache.
    SmartQuoteProvider(std::shared_ptr<QuoteProvider> sourceProvider,
                       std::shared_ptr<CacheQuoteProvider> cacheProvider);
    ~SmartQuoteProvider() override;

    const std::shared_ptr<QuoteProvider>& sourceProvider() const noexcept { return m_sourceProvider; }
    const std::shared_ptr<CacheQuoteProvider>& cacheProvider() const noexcept { return m_cacheProvider; }

    // The source's name.
    QString name() const override;
    // The source's equities, each stored in the cache; the first store error fails the search and leaves the
    // equities after it unstored. Nothing is called once the provider is gone.
    void search(const QString& text, SearchCompletion completion) override;
    // The source's equity, or, while the source has not described it, the cache's.
    std::shared_ptr<EquityInfo> equityInfo(const QString& id) override;
    // The source's currency pair, or, while the source has not described it, the cache's in the target
    // currency.
    std::shared_ptr<EquityInfo> currencyPairEquityInfo(const Currency& from, const Currency& to) override;
    // The source's refresh, then each equity and its latest price stored in the cache (a trading period the
    // recent date has left behind is cleared instead). The first store error fails the refresh.
    void refreshEquities(Equities equities, RefreshCompletion completion) override;
    // The cached, converted and fetched pieces merged into one answer in the query's own adjustment. A cached
    // piece that cannot be converted (rows adjusted for a dividend whose close is not at hand) is asked of the
    // source as if it were missing. A bar that a fetched answer brings from outside the range it was asked for
    // (the service sends the session before that range too) is left to the piece holding that bar; one that no
    // piece holds, as one starting before the whole query, is kept once. When a piece fails (the source cannot
    // be reached, say), the fetch fails with the error merged last and writes nothing; the error is a
    // PartialFetchError carrying what the other pieces gathered, the cache's among them, when they gathered any.
    // The cache is read and written without waiting for another program that holds its file locked: what the lock
    // keeps from being read is asked of the source, and an answer it keeps from being stored is answered all the
    // same and stored once the lock is free (CacheQuoteProvider::storeFetchResultWithoutWaiting); any other failure
    // to store fails the fetch.
    void fetchQuotes(QuoteQuery query, std::shared_ptr<PriceAdjuster> adjuster, FetchCompletion completion) override;
    // The remembered answer to the price query (see above), while the cache is unchanged.
    std::shared_ptr<const QuoteFetchResult> answerAtHand(const QuoteQuery& query) override;
    // The source's pieces.
    std::vector<QuoteQuery> subqueries(const QuoteQuery& query) const override;
    // What either the cache or the source can deliver.
    std::unordered_set<QuoteInterval> availableIntervals(const std::shared_ptr<EquityInfo>& equity,
                                                         const DateRange& dateRange) const override;

private:
    struct FetchState;
    class RememberedAnswers;
    enum class CacheUse { read, ignore };

    // The fetch, reading the cache or, while its stale rows wait to be deleted, asking the source for everything.
    void startFetch(QuoteQuery query, std::shared_ptr<PriceAdjuster> adjuster, FetchCompletion completion,
                    CacheUse cacheUse);
    std::weak_ptr<SmartQuoteProvider> weakSelf();
    // Asks the source for a piece the cache cannot answer, in the source's pieces, each merged into the fetch
    // as it comes.
    static void fetchFromSource(const std::shared_ptr<QuoteProvider>& source, const std::shared_ptr<FetchState>& state,
                                const QuoteQuery& missing, const std::shared_ptr<PriceAdjuster>& adjuster);
    // On the global queue once every piece is in: answers, writes the cache, or reloads.
    static void finishFetch(const std::weak_ptr<SmartQuoteProvider>& weakSelf, FetchState& state,
                            const QuoteQuery& query, const FetchCompletion& completion);
    // On the main queue: forgets the equity's cached quotes and coverage and fetches the query afresh.
    void reloadQuotes(const QuoteQuery& query, FetchCompletion completion);

    const std::shared_ptr<QuoteProvider> m_sourceProvider;
    const std::shared_ptr<CacheQuoteProvider> m_cacheProvider;
    // The latest answers served wholly from the cache, while the cache is unchanged. Main thread only.
    std::unique_ptr<RememberedAnswers> m_rememberedAnswers;
};

} // namespace quorvel
