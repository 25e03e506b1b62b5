/*
 * Forwards every quote operation to the provider that the atomic data source selects: the provider
 * that joins cache and source, the source alone, or the cache alone. The choice is read once per
 * call. Search, refresh and single-equity lookups then re-point the equities they touch to this
 * object on the main queue. Later requests about those equities then come back through the switch.
 */
#include "SwitchableQuoteProvider.h"

#include "CacheQuoteProvider.h"
#include "Dispatch.h"

#include <utility>

namespace quorvel {

namespace {

std::shared_ptr<SmartQuoteProvider> makeSmartQuoteProvider(std::shared_ptr<QuoteProvider> sourceProvider,
                                                           const std::optional<QString>& cacheFilePath)
{
    const QString path = cacheFilePath ? *cacheFilePath : CacheQuoteProvider::defaultCacheURL(*sourceProvider);
    auto cache = std::make_shared<CacheQuoteProvider>(path);
    return std::make_shared<SmartQuoteProvider>(std::move(sourceProvider), std::move(cache));
}

} // namespace

// For example, 2 gives sourceOnly, while 0 or 4 give nothing.
std::optional<SwitchableQuoteProvider::DataSource> SwitchableQuoteProvider::dataSourceFromRawValue(int rawValue)
{
    switch (rawValue) {
    case int(DataSource::sourceAndCache):
        return DataSource::sourceAndCache;
    case int(DataSource::sourceOnly):
        return DataSource::sourceOnly;
    case int(DataSource::cacheOnly):
        return DataSource::cacheOnly;
    default:
        return std::nullopt;
    }
}

SwitchableQuoteProvider::SwitchableQuoteProvider(std::shared_ptr<QuoteProvider> sourceProvider,
                                                 const std::optional<QString>& cacheFilePath)
    : m_smartQuoteProvider(makeSmartQuoteProvider(std::move(sourceProvider), cacheFilePath))
{
}

SwitchableQuoteProvider::~SwitchableQuoteProvider() = default;

void SwitchableQuoteProvider::setDataSource(DataSource dataSource) noexcept
{
    m_dataSource.store(dataSource);
}

std::shared_ptr<QuoteProvider> SwitchableQuoteProvider::selectedProvider() const
{
    // sourceAndCache breaks out to the joined provider after the switch, and so does any raw enum
    // value outside the three cases, since there is no default.
    switch (dataSource()) {
    case DataSource::sourceOnly:
        return m_smartQuoteProvider->sourceProvider();
    case DataSource::cacheOnly:
        return m_smartQuoteProvider->cacheProvider();
    case DataSource::sourceAndCache:
        break;
    }
    return m_smartQuoteProvider;
}

void SwitchableQuoteProvider::takeOver(const Equities& equities)
{
    // sync returns only after every equity is re-pointed, so the completions below see equities
    // that already name this provider. The equities hold it only weakly.
    DispatchQueue::mainQueue()->sync([&] {
        for (const auto& equity : equities)
            equity->setQuoteProvider(weak_from_this());
    });
}

QString SwitchableQuoteProvider::name() const
{
    return selectedProvider()->name();
}

void SwitchableQuoteProvider::search(const QString& text, SearchCompletion completion)
{
    // The completion holds this provider, so no answer is dropped.
    selectedProvider()->search(text, [self = std::static_pointer_cast<SwitchableQuoteProvider>(shared_from_this()),
                                      completion = std::move(completion)](Result<Equities> result) {
        // A failed search re-points nothing and passes the failure through unchanged.
        if (result.isSuccess())
            self->takeOver(result.value());
        completion(std::move(result));
    });
}

std::shared_ptr<EquityInfo> SwitchableQuoteProvider::equityInfo(const QString& id)
{
    auto equity = selectedProvider()->equityInfo(id);
    // The single result is wrapped in a one-element list so the same main-queue re-pointing covers
    // lookups.
    takeOver({equity});
    return equity;
}

std::shared_ptr<EquityInfo> SwitchableQuoteProvider::currencyPairEquityInfo(const Currency& from, const Currency& to)
{
    auto equity = selectedProvider()->currencyPairEquityInfo(from, to);
    takeOver({equity});
    return equity;
}

void SwitchableQuoteProvider::refreshEquities(Equities equities, RefreshCompletion completion)
{
    // The equities are passed as a copy rather than moved, so the lambda keeps its own copy to
    // re-point once the refresh succeeds.
    selectedProvider()->refreshEquities(equities,
                                        [self = std::static_pointer_cast<SwitchableQuoteProvider>(shared_from_this()),
                                         equities, completion = std::move(completion)](Result<void> result) {
                                            if (result.isSuccess())
                                                self->takeOver(equities);
                                            completion(std::move(result));
                                        });
}

void SwitchableQuoteProvider::fetchQuotes(QuoteQuery query, std::shared_ptr<PriceAdjuster> adjuster,
                                          FetchCompletion completion)
{
    // Quotes carry no equities to re-point, so the completion is forwarded as it is.
    selectedProvider()->fetchQuotes(std::move(query), std::move(adjuster), std::move(completion));
}

std::shared_ptr<const QuoteFetchResult> SwitchableQuoteProvider::answerAtHand(const QuoteQuery& query)
{
    // This call, and the two below, only read the data source once and delegate.
    return selectedProvider()->answerAtHand(query);
}

std::vector<QuoteQuery> SwitchableQuoteProvider::subqueries(const QuoteQuery& query) const
{
    return selectedProvider()->subqueries(query);
}

std::unordered_set<QuoteInterval> SwitchableQuoteProvider::availableIntervals(const std::shared_ptr<EquityInfo>& equity,
                                                                              const DateRange& dateRange) const
{
    return selectedProvider()->availableIntervals(equity, dateRange);
}

} // namespace quorvel
