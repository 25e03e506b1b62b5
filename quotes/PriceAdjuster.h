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
// Splits scale earlier prices by their ratio. Dividends scale them proportionally, the way the market's own
// adjusted closes do: each price before a dividend is multiplied by (1 − dividend ÷ the close before the
// dividend's date), so that adjusted prices stay positive however many dividends follow. That close is the
// last daily close, adjusted for splits, dated before the dividend.
//
// An adjuster serves one equity. The first answer that needs converting makes it fetch that equity's
// unadjusted splits and dividends, once, from the events provider; until they are known, conversions wait on
// the adjuster's inactive fulfilment queue, taking no thread. The outcome of that one fetch, success or
// failure, then serves every conversion the adjuster makes. A conversion into or out of the dividend
// adjustment that a dividend reaches also needs the daily closes: the first such conversion makes the
// adjuster fetch them, once, from the same provider (the equity's daily bars adjusted for splits, up to its
// latest dividend), and such conversions wait on a second inactive queue until they are known.
//
// Threads: adjust() may be called on any thread. Both fetches start on the main queue. Conversions run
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
    // fulfilment queue) with the converted result, with the error of the events or closes fetch, with
    // queryNotSatisfied when the events answer holds no events list or a needed close is not known, or with
    // dataInconsistency when the events cannot be applied (a split with a zero term, a dividend not below the
    // close before it, or figures beyond what can be represented).
    virtual void adjust(QuoteFetchResult result, QuoteQuery query, QuoteProvider::FetchCompletion completion);

    // The provider asked, at most once, for the equity's unadjusted events.
    const std::shared_ptr<QuoteProvider>& eventsProvider() const noexcept { return m_eventsProvider; }
    // Whether the events fetch has been started.
    bool hasFetchedEvents() const noexcept { return m_hasFetchedEvents.load(); }

    // The adjustment the result still needs to answer the query; nothing when it answers as it stands.
    static std::optional<PriceAdjustment> requiredAdjustment(const QuoteQuery& query, const QuoteFetchResult& result);

    // The result with its prices and volumes rescaled and its events converted to `target`, using the
    // equity's unadjusted events and, for dividends that reach a price, the closes of `dailyBars` (daily
    // bars adjusted for splits). The answer's events are the converted ones dated within the span of the
    // result's own events (which serve only as that span). A price that converts back to one with no more
    // than 24 significant digits comes out as exactly that price, so that converting into an adjustment and
    // out again gives the input to its last digit. Throws QuoteProviderError::queryNotSatisfied when a
    // needed close is not among the bars, and dataInconsistency for a split with a zero term, a dividend not
    // below the close before it, or a scale or volume that cannot be represented.
    static QuoteFetchResult applyAdjustment(QuoteFetchResult result, PriceAdjustment target,
                                            std::vector<EquityEvent> events, const std::vector<Quote>& dailyBars = {});
    // Whether converting the result to `target` scales a price by a dividend, and so needs daily closes.
    static bool needsCloses(const QuoteFetchResult& result, PriceAdjustment target,
                            const std::vector<EquityEvent>& events);

private:
    // On the main queue: starts the one events fetch, or takes the triggering answer when it is that of a
    // full event query, which already holds every event of the equity.
    void fetchEvents(const QuoteQuery& query, const std::optional<QuoteFetchResult>& fullEventsAnswer);
    // Keeps the first events outcome and lets the waiting conversions run.
    void fulfill(Result<QuoteFetchResult> eventsResult);
    // On the fulfilment queue: converts at once, or sends the conversion on to wait for the closes.
    void runConversion(QuoteFetchResult result, PriceAdjustment target, std::shared_ptr<EquityInfo> equity,
                       QuoteProvider::FetchCompletion completion);
    // On the main queue: starts the one closes fetch for the equity, up to its latest dividend.
    void fetchCloses(const std::shared_ptr<EquityInfo>& equity, Date latestDividend);
    // Keeps the first closes outcome and lets the conversions waiting for it run.
    void fulfillCloses(Result<QuoteFetchResult> closesResult);
    // One conversion, once the events outcome (and, when `withCloses`, the closes outcome) is known.
    Result<QuoteFetchResult> convert(QuoteFetchResult result, PriceAdjustment target, bool withCloses) const;

    const std::shared_ptr<QuoteProvider> m_eventsProvider;
    const std::shared_ptr<DispatchQueue> m_fulfillmentQueue;
    // Set on the main queue only; read elsewhere merely to skip a needless hop.
    std::atomic<bool> m_hasFetchedEvents = false;
    // Claimed by the one outcome that is kept.
    std::atomic<bool> m_isFulfilled = false;
    // Written once, before the fulfilment queue is activated, and read only by conversions, which run after
    // the activation; the activation orders the write before every read.
    std::optional<Result<QuoteFetchResult>> m_fetchEventsResult;

    // The same for the daily closes: conversions wait on this queue until the closes outcome is written.
    const std::shared_ptr<DispatchQueue> m_closesQueue;
    std::atomic<bool> m_hasFetchedCloses = false;
    std::atomic<bool> m_areClosesFulfilled = false;
    std::optional<Result<QuoteFetchResult>> m_fetchClosesResult;
    // False for the adjuster of a closes fetch itself, which must not wait for closes in turn.
    bool m_mayFetchCloses = true;
};

} // namespace quorvel
