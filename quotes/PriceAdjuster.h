#pragma once

#include "EquityEvent.h"
#include "QuoteFetchResult.h"
#include "QuoteProvider.h"
#include "QuoteQuery.h"
#include "Result.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class DispatchQueue;

// Turns a provider's raw answer into the price adjustment its query asks for: market nominal, adjusted for
// splits, or adjusted for splits and dividends. Whoever fetches makes one adjuster per request, with the
// provider it fetches from as the events provider, and passes it to QuoteProvider::fetchQuotes; a provider
// that answers with data hands its raw result, the query and the caller's completion to adjust().
//
// An adjuster serves one equity. The first answer that needs converting makes it fetch that equity's
// unadjusted splits and dividends, once, from the events provider; until they are known, conversions wait on
// the adjuster's inactive fulfilment queue, taking no thread. The outcome of that one fetch, success or
// failure, then serves every conversion the adjuster makes.
//
// Threads: adjust() may be called on any thread. The events fetch starts on the main queue. Conversions run
// concurrently on the fulfilment queue, each on its own copies, so they share nothing mutable.
//
// Made with std::make_shared: waiting conversions hold the adjuster, so it lives until each has completed.
class PriceAdjuster : public std::enable_shared_from_this<PriceAdjuster> {
public:
    using PriceAdjustment = QuoteQuery::PriceAdjustment;

    // Fetches nothing yet.
    explicit PriceAdjuster(std::shared_ptr<QuoteProvider> eventsProvider);
    PriceAdjuster(const PriceAdjuster&) = delete;
    PriceAdjuster& operator=(const PriceAdjuster&) = delete;
    virtual ~PriceAdjuster();

    // Calls the completion exactly once, never inside this call and never on the main thread: with the
    // result unchanged (on the global queue) when it already carries what the query needs, otherwise (on the
    // fulfilment queue) with the converted result, with the error of the events fetch, with queryNotSatisfied
    // when the events answer holds no events list, or with dataInconsistency when the events cannot be
    // applied (a split with a zero term, or figures beyond what can be represented).
    virtual void adjust(QuoteFetchResult result, QuoteQuery query, QuoteProvider::FetchCompletion completion);

    // The provider asked, at most once, for the equity's unadjusted events.
    const std::shared_ptr<QuoteProvider>& eventsProvider() const noexcept { return m_eventsProvider; }
    // Whether the events fetch has been started.
    bool hasFetchedEvents() const noexcept { return m_hasFetchedEvents.load(); }

    // The adjustment the result still needs to answer the query; nothing when it answers as it stands.
    static std::optional<PriceAdjustment> requiredAdjustment(const QuoteQuery& query, const QuoteFetchResult& result);

    // The result with its prices and volumes rescaled and its events converted to `target`, using the
    // equity's unadjusted events. The answer's events are the converted ones dated within the span of the
    // result's own events (which serve only as that span). Throws QuoteProviderError::dataInconsistency for
    // a split with a zero term or a scale or volume that cannot be represented.
    static QuoteFetchResult applyAdjustment(QuoteFetchResult result, PriceAdjustment target,
                                            std::vector<EquityEvent> events);

private:
    // On the main queue: starts the one events fetch, or takes the triggering answer when it is that of a
    // full event query, which already holds every event of the equity.
    void fetchEvents(const QuoteQuery& query, const std::optional<QuoteFetchResult>& fullEventsAnswer);
    // Keeps the first events outcome and lets the waiting conversions run.
    void fulfill(Result<QuoteFetchResult> eventsResult);
    // One conversion, once the events outcome is known.
    Result<QuoteFetchResult> convert(QuoteFetchResult result, PriceAdjustment target) const;

    const std::shared_ptr<QuoteProvider> m_eventsProvider;
    const std::shared_ptr<DispatchQueue> m_fulfillmentQueue;
    // Set on the main queue only; read elsewhere merely to skip a needless hop.
    std::atomic<bool> m_hasFetchedEvents = false;
    // Claimed by the one outcome that is kept.
    std::atomic<bool> m_isFulfilled = false;
    // Written once, before the fulfilment queue is activated, and read only by conversions, which run after
    // the activation; the activation orders the write before every read.
    std::optional<Result<QuoteFetchResult>> m_fetchEventsResult;
};

} // namespace quorvel
