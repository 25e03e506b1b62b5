#pragma once

// What the tests of the equity pane and its tabs share: a calendar and instants at the exchange, equities
// of a provider, daily quotes, a provider whose answers the test releases, and settings restored after use.

#include "AppDelegate.h"
#include "Calendar.h"
#include "Currency.h"
#include "Decimal.h"
#include "EquityInfo.h"
#include "EventLoop.h"
#include "Quote.h"
#include "QuoteProvider.h"
#include "UserDefaults.h"

#include <memory>
#include <utility>
#include <vector>

#include <QString>
#include <QVariant>

namespace quorvel::test {

inline Decimal dec(const char* text)
{
    return *Decimal::parse(text);
}

inline const Calendar& newYork()
{
    static const Calendar calendar(QStringLiteral("America/New_York"));
    return calendar;
}

inline Date newYorkDate(int64_t year, int64_t month, int64_t day, int64_t hour = 0, int64_t minute = 0)
{
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = day;
    components.hour = hour;
    components.minute = minute;
    return *newYork().date(components);
}

// The provider's equity for the symbol, in New York and in dollars.
inline std::shared_ptr<EquityInfo> makeEquity(const std::shared_ptr<QuoteProvider>& provider, const QString& symbol)
{
    auto equity = provider->equityInfo(symbol);
    equity->setCalendar(newYork());
    equity->setCurrency(Currency::USD());
    equity->setName(symbol + QStringLiteral(" Corp."));
    return equity;
}

// Daily quotes from 4 March 2024, open and close as given, high and low one either side of the close.
inline std::vector<Quote> dailyQuotes(const std::vector<std::pair<const char*, const char*>>& openClose)
{
    std::vector<Quote> quotes;
    for (size_t i = 0; i < openClose.size(); ++i) {
        Quote quote;
        quote.fromDate = newYorkDate(2024, 3, 4 + static_cast<int64_t>(i));
        quote.toDate = quote.fromDate.addingSeconds(86400);
        quote.open = dec(openClose[i].first);
        quote.close = dec(openClose[i].second);
        quote.high = *quote.close + Decimal(1);
        quote.low = *quote.close - Decimal(1);
        quotes.push_back(quote);
    }
    return quotes;
}

// Keeps every fetch until the test answers it, on the main thread, in the order the test chooses.
class HeldQuoteProvider : public QuoteProvider {
public:
    struct Pending {
        QuoteQuery query;
        FetchCompletion completion;
    };

    void fetchQuotes(QuoteQuery query, std::shared_ptr<PriceAdjuster>, FetchCompletion completion) override
    {
        pending.push_back({std::move(query), std::move(completion)});
    }

    // Answers the first pending request that the predicate accepts; false when there is none.
    template <typename Predicate> bool answer(Predicate accepts, Result<QuoteFetchResult> result)
    {
        for (auto it = pending.begin(); it != pending.end(); ++it) {
            if (!accepts(it->query))
                continue;
            const FetchCompletion completion = it->completion;
            pending.erase(it);
            completion(std::move(result));
            return true;
        }
        return false;
    }

    std::vector<Pending> pending;
};

// The application settings a test changes, put back as they were when it ends.
class SettingsGuard {
public:
    SettingsGuard()
        : m_preferLocal(AppDelegate::shared().preferLocalTimeZone()),
          m_indicateFetched(AppDelegate::shared().indicateFetchedRows()),
          m_adjustment(AppDelegate::shared().userDefaults().object(AppDelegate::priceAdjustmentUserDefaultsKey()))
    {
    }
    ~SettingsGuard()
    {
        AppDelegate::shared().setPreferLocalTimeZone(m_preferLocal);
        AppDelegate::shared().setIndicateFetchedRows(m_indicateFetched);
        if (m_adjustment.isValid())
            AppDelegate::shared().userDefaults().set(m_adjustment, AppDelegate::priceAdjustmentUserDefaultsKey());
        else
            AppDelegate::shared().userDefaults().removeObject(AppDelegate::priceAdjustmentUserDefaultsKey());
    }
    static void setPriceAdjustment(QuoteQuery::PriceAdjustment adjustment)
    {
        AppDelegate::shared().userDefaults().set(*AppDelegate::tagForPriceAdjustment(adjustment),
                                                 AppDelegate::priceAdjustmentUserDefaultsKey());
    }

private:
    bool m_preferLocal;
    bool m_indicateFetched;
    QVariant m_adjustment;
};

} // namespace quorvel::test
