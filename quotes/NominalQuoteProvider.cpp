/*
 * A provider that holds no data. Search hands back one equity for the uppercased text, creating
 * and registering it in the provider's table when absent. Refresh succeeds without changing
 * anything. Fetches answer with no quotes, no events and an empty durable range. Search and
 * refresh complete on the main queue, fetches on the global queue.
 */
#include "NominalQuoteProvider.h"

#include "Dispatch.h"

#include <utility>
#include <vector>

namespace quorvel {

QString NominalQuoteProvider::name() const
{
    return QStringLiteral("Nominal");
}

void NominalQuoteProvider::search(const QString& text, SearchCompletion completion)
{
    DispatchQueue::mainQueue()->async(
        [self = shared_from_this(), identifier = text.toUpper(), completion = std::move(completion)] {
            // Looking the identifier up first keeps one shared object per identifier, so searching
            // "ibm" and then "IBM" returns the same equity.
            const auto table = self->equitiesById();
            auto equity = table->get(identifier);
            if (!equity) {
                equity = std::make_shared<EquityInfo>(identifier, self);
                table->set(identifier, equity);
            }
            completion(Result<Equities>::success({std::move(equity)}));
        });
}

void NominalQuoteProvider::refreshEquities(Equities, RefreshCompletion completion)
{
    DispatchQueue::mainQueue()->async([completion = std::move(completion)] { completion(Result<void>::success()); });
}

void NominalQuoteProvider::fetchQuotes(QuoteQuery, std::shared_ptr<PriceAdjuster>, FetchCompletion completion)
{
    DispatchQueue::globalQueue()->async([completion = std::move(completion)] {
        completion(Result<QuoteFetchResult>::success(
            QuoteFetchResult{std::vector<Quote>{}, QuoteQuery::PriceAdjustment::marketNominal,
                             std::vector<EquityEvent>{}, DateRange::emptyAtDistantPast()}));
    });
}

} // namespace quorvel
