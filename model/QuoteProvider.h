#pragma once

#include "Currency.h"
#include "DateRange.h"
#include "EquityInfo.h"
#include "QuoteFetchResult.h"
#include "QuoteInterval.h"
#include "QuoteQuery.h"
#include "Result.h"
#include "WeakValueMap.h"

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include <QString>

namespace quorvel {

class PriceAdjuster;

// The base of every source of market data. The base behaviour of each operation is that of a provider
// without data; subclasses (the web client, the quote cache, the providers that join or switch them, the
// nominal provider) override what they answer.
//
// The provider also owns the registry of its equities: at most one live EquityInfo per identifier, held
// weakly, so that every holder of an equity shares one object and an equity nobody holds goes away.
//
// Threads: the registry and the equities' fields are touched on the main thread only. equityInfo() and
// currencyPairEquityInfo() may be called from any thread; off the main thread they wait for the main queue
// to do the work (so never call them from a thread the main thread is waiting for). The asynchronous
// operations return at once and call their completion exactly once, never before they have returned; the
// base class calls it on the main queue, other providers on queues of their own.
// Providers are made with std::make_shared: equities point back to their provider weakly.
class QuoteProvider : public std::enable_shared_from_this<QuoteProvider> {
public:
    using EquityTable = WeakValueMap<QString, EquityInfo>;
    using Equities = std::vector<std::shared_ptr<EquityInfo>>;
    using SearchCompletion = std::function<void(Result<Equities>)>;
    using RefreshCompletion = std::function<void(Result<void>)>;
    using FetchCompletion = std::function<void(Result<QuoteFetchResult>)>;

    QuoteProvider();
    QuoteProvider(const QuoteProvider&) = delete;
    QuoteProvider& operator=(const QuoteProvider&) = delete;
    virtual ~QuoteProvider();

    // The provider's name, which callers store beside an identifier to know whose it is. Base: empty.
    virtual QString name() const;

    // The registry of equities by identifier. Providers that serve together may share one table, so that
    // they hand out the same object for an identifier. Main thread only.
    virtual std::shared_ptr<EquityTable> equitiesById() const;
    virtual void setEquitiesById(std::shared_ptr<EquityTable> equitiesById);

    // Equities matching the text. Base: an empty list.
    virtual void search(const QString& text, SearchCompletion completion);

    // The registered equity for the identifier, or a new one registered under it (symbol = identifier,
    // this provider as its provider). Never fails.
    virtual std::shared_ptr<EquityInfo> equityInfo(const QString& id);

    // The equity whose price is the exchange rate from one currency to another: "FX EUR/USD" through this
    // provider's equityInfo(), its currency set to `to`.
    virtual std::shared_ptr<EquityInfo> currencyPairEquityInfo(const Currency& from, const Currency& to);

    // Refreshes the equities' latest trading data. Base: succeeds without touching anything.
    virtual void refreshEquities(Equities equities, RefreshCompletion completion);

    // Quotes and events for the query. A provider that answers with data hands its answer, the query and
    // the completion to the adjuster, which converts prices to what the query asks for. Base: fails with
    // notAvailable and leaves the adjuster alone.
    virtual void fetchQuotes(QuoteQuery query, std::shared_ptr<PriceAdjuster> adjuster, FetchCompletion completion);

    // On the main thread: the answer a fetch of the query would give now, when the provider has it at hand
    // without reading or fetching anything, and the same object for as long as that answer stands; nothing
    // otherwise. Base: nothing.
    virtual std::shared_ptr<const QuoteFetchResult> answerAtHand(const QuoteQuery& query);

    // The pieces the provider fetches separately. Base: the query itself.
    virtual std::vector<QuoteQuery> subqueries(const QuoteQuery& query) const;

    // The intervals the provider can deliver for the equity over the range. Base: none.
    virtual std::unordered_set<QuoteInterval> availableIntervals(const std::shared_ptr<EquityInfo>& equity,
                                                                 const DateRange& dateRange) const;

private:
    std::shared_ptr<EquityTable> m_equitiesById;
};

} // namespace quorvel
