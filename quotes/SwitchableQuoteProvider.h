#pragma once

#include "QuoteProvider.h"
#include "SmartQuoteProvider.h"

#include <atomic>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

#include <QString>

namespace quorvel {

// The provider the application hands to every workspace. It creates the quote cache and the provider that
// joins cache and source, and forwards every operation to the one its data source selects: the joined
// provider, the source alone or the cache alone. Every equity it hands out names it as its provider, so that
// later requests about that equity come back through the switch.
//
// The data source is chosen by the application (its data-source menu) through setDataSource(); it starts as
// sourceAndCache at every creation and is not stored. Each call reads it once, when it starts; operations
// already forwarded finish with the provider they were sent to.
//
// Threads: no queue of its own; each operation keeps the threading of the provider it reaches. Equities are
// re-pointed on the main thread. Made with std::make_shared on the main thread.
class SwitchableQuoteProvider : public QuoteProvider {
public:
    // The raw values are the tags of the data-source menu items.
    enum class DataSource {
        sourceAndCache = 1, // the joined provider
        sourceOnly = 2,     // the joined provider's source
        cacheOnly = 3,      // the joined provider's cache
    };

    // The data source with that raw value; nothing for any other value.
    static std::optional<DataSource> dataSourceFromRawValue(int rawValue);

    // Creates the cache in the given file, or in CacheQuoteProvider::defaultCacheURL for the source when none
    // is given, and the joined provider over the source and the cache. Throws the cache's error when the
    // file cannot be opened or migrated.
    explicit SwitchableQuoteProvider(std::shared_ptr<QuoteProvider> sourceProvider,
                                     const std::optional<QString>& cacheFilePath = std::nullopt);
    ~SwitchableQuoteProvider() override;

    DataSource dataSource() const noexcept { return m_dataSource.load(); }
    // Takes effect for every call made after it.
    virtual void setDataSource(DataSource dataSource) noexcept;
    // The joined provider, through which the application reaches the cache.
    virtual std::shared_ptr<SmartQuoteProvider> smartQuoteProvider() const { return m_smartQuoteProvider; }

    QString name() const override;
    // On success the equities name this provider as theirs before the completion receives them.
    void search(const QString& text, SearchCompletion completion) override;
    std::shared_ptr<EquityInfo> equityInfo(const QString& id) override;
    std::shared_ptr<EquityInfo> currencyPairEquityInfo(const Currency& from, const Currency& to) override;
    // On success the equities passed in name this provider as theirs before the completion is called.
    void refreshEquities(Equities equities, RefreshCompletion completion) override;
    void fetchQuotes(QuoteQuery query, std::shared_ptr<PriceAdjuster> adjuster, FetchCompletion completion) override;
    std::shared_ptr<const QuoteFetchResult> answerAtHand(const QuoteQuery& query) override;
    std::vector<QuoteQuery> subqueries(const QuoteQuery& query) const override;
    std::unordered_set<QuoteInterval> availableIntervals(const std::shared_ptr<EquityInfo>& equity,
                                                         const DateRange& dateRange) const override;

private:
    std::shared_ptr<QuoteProvider> selectedProvider() const;
    // On the main queue: makes this provider the equities' provider.
    void takeOver(const Equities& equities);

    std::atomic<DataSource> m_dataSource = DataSource::sourceAndCache;
    const std::shared_ptr<SmartQuoteProvider> m_smartQuoteProvider;
};

} // namespace quorvel
