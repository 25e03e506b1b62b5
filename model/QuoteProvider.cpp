/*
 * Gives every provider the behaviour of a source without data, which subclasses override piece by
 * piece. Each asynchronous operation posts its completion to the main queue, so the completion
 * runs only after the call has returned: search yields an empty list, refresh succeeds and fetch
 * fails with notAvailable. The equity registry is a shared weak-valued table. It is reached
 * through the virtual equitiesById(), which asserts the main thread. equityInfo() and
 * currencyPairEquityInfo() get there from any thread by a synchronous hop onto the main queue.
 */
#include "QuoteProvider.h"

#include "Dispatch.h"
#include "QuoteProviderError.h"

#include <utility>

#include <QtGlobal>

namespace quorvel {

// The provider starts with a table of its own, empty, until setEquitiesById() puts a shared one in
// its place.
QuoteProvider::QuoteProvider() : m_equitiesById(std::make_shared<EquityTable>()) {}

QuoteProvider::~QuoteProvider() = default;

QString QuoteProvider::name() const
{
    return {};
}

std::shared_ptr<QuoteProvider::EquityTable> QuoteProvider::equitiesById() const
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "QuoteProvider", "the equity table lives on the main thread");
    return m_equitiesById;
}

void QuoteProvider::setEquitiesById(std::shared_ptr<EquityTable> equitiesById)
{
    Q_ASSERT_X(DispatchQueue::isMainThread(), "QuoteProvider", "the equity table lives on the main thread");
    Q_ASSERT(equitiesById);
    m_equitiesById = std::move(equitiesById);
}

void QuoteProvider::search(const QString&, SearchCompletion completion)
{
    // Posting rather than calling at once keeps the completion from running before search()
    // returns, even though the answer is already known.
    DispatchQueue::mainQueue()->async(
        [completion = std::move(completion)] { completion(Result<Equities>::success({})); });
}

std::shared_ptr<EquityInfo> QuoteProvider::equityInfo(const QString& id)
{
    std::shared_ptr<EquityInfo> equity;
    // Inline on the main thread; elsewhere the main queue does the look-up, so the table has one thread.
    DispatchQueue::mainQueue()->sync([&] {
        // Going through the virtual getter rather than the field lets a subclass that overrides
        // equitiesById() serve a table of its own.
        const auto table = equitiesById();
        equity = table->get(id);
        if (!equity) {
            // The table holds the new equity weakly, so it stays registered only while some caller
            // holds the pointer returned here.
            equity = std::make_shared<EquityInfo>(id, weak_from_this());
            table->set(id, equity);
        }
    });
    return equity;
}

std::shared_ptr<EquityInfo> QuoteProvider::currencyPairEquityInfo(const Currency& from, const Currency& to)
{
    std::shared_ptr<EquityInfo> equity;
    // Inside this block the code is already on the main thread, so equityInfo()'s own sync runs
    // inline. setCurrency() also happens here because equities' fields are touched on the main
    // thread only. For example, from EUR to USD gives the identifier "FX EUR/USD" with currency
    // USD.
    DispatchQueue::mainQueue()->sync([&] {
        equity = equityInfo(QStringLiteral("FX ") + from.code + QLatin1Char('/') + to.code);
        equity->setCurrency(to);
    });
    return equity;
}

void QuoteProvider::refreshEquities(Equities, RefreshCompletion completion)
{
    DispatchQueue::mainQueue()->async([completion = std::move(completion)] { completion(Result<void>::success()); });
}

void QuoteProvider::fetchQuotes(QuoteQuery, std::shared_ptr<PriceAdjuster>, FetchCompletion completion)
{
    DispatchQueue::mainQueue()->async([completion = std::move(completion)] {
        // The adjuster is never called, so a caller waiting on it hears only this failure.
        completion(Result<QuoteFetchResult>::failure(QuoteProviderError::notAvailable()));
    });
}

std::shared_ptr<const QuoteFetchResult> QuoteProvider::answerAtHand(const QuoteQuery&)
{
    return nullptr;
}

std::vector<QuoteQuery> QuoteProvider::subqueries(const QuoteQuery& query) const
{
    // A provider that does not split queries fetches the query as one piece.
    return {query};
}

std::unordered_set<QuoteInterval> QuoteProvider::availableIntervals(const std::shared_ptr<EquityInfo>&,
                                                                    const DateRange&) const
{
    return {};
}

} // namespace quorvel
