#pragma once

#include "Calendar.h"
#include "Currency.h"
#include "Date.h"
#include "DateRange.h"
#include "Decimal.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QString>

namespace quorvel {

class QuoteProvider;

// One equity (a share, a fund, or a currency pair used for exchange rates) as a quote provider knows it.
// A shared object, not a value: a provider keeps one instance per identifier (weakly, see QuoteProvider)
// and refreshes its fields in place, so every ledger entry, holding, watchlist row and query about the
// equity sees the same data. Only quote providers make these.
//
// Threads: every field is written on the main thread only (setters assert it in debug builds); providers
// that learn new data elsewhere hop to the main queue before writing. Reads may come from any thread: the
// fields sit behind a small lock, so a fetch running on a worker queue never sees a half-written value.
// Views read them on the main thread, where no write can interleave between two reads of one turn.
class EquityInfo {
public:
    // Compares and hashes shared equities by the equity rule below (not by pointer), for hashed
    // containers: std::unordered_map<std::shared_ptr<EquityInfo>, T, EquityInfo::Hash, EquityInfo::Equal>.
    struct Hash {
        size_t operator()(const std::shared_ptr<EquityInfo>& equity) const noexcept;
    };
    struct Equal {
        bool operator()(const std::shared_ptr<EquityInfo>& a, const std::shared_ptr<EquityInfo>& b) const;
    };

    // Identifier and symbol are the given text; not authoritative, Gregorian calendar in the default time
    // zone, currency XXX, every optional field absent.
    EquityInfo(const QString& symbol, std::weak_ptr<QuoteProvider> quoteProvider);
    EquityInfo(const EquityInfo&) = delete;
    EquityInfo& operator=(const EquityInfo&) = delete;

    // The identifier under which the provider keeps the equity; never changes.
    const QString& id() const noexcept { return m_id; }

    // The provider that answers for this equity; expires with it. A provider may take an equity over.
    std::weak_ptr<QuoteProvider> quoteProvider() const;
    void setQuoteProvider(std::weak_ptr<QuoteProvider> quoteProvider);
    // True once a provider has filled the fields from its source (the quote service or the cache).
    bool isAuthoritative() const;
    void setAuthoritative(bool isAuthoritative);
    QString symbol() const;
    void setSymbol(const QString& symbol);
    std::optional<QString> exchange() const;
    void setExchange(std::optional<QString> exchange);
    std::optional<QString> name() const;
    void setName(std::optional<QString> name);
    // The exchange's calendar and time zone; the days of the equity's quotes are taken in it.
    Calendar calendar() const;
    void setCalendar(const Calendar& calendar);
    // The currency of the equity's prices.
    Currency currency() const;
    void setCurrency(const Currency& currency);
    std::optional<Date> firstTradeDate() const;
    void setFirstTradeDate(std::optional<Date> firstTradeDate);
    // The current or latest trading period.
    std::optional<DateRange> recentTradingPeriod() const;
    void setRecentTradingPeriod(std::optional<DateRange> recentTradingPeriod);
    std::optional<Decimal> recentPrice() const;
    void setRecentPrice(std::optional<Decimal> recentPrice);
    // The close of the trading period before the recent one.
    std::optional<Decimal> previousClosePrice() const;
    void setPreviousClosePrice(std::optional<Decimal> previousClosePrice);
    // When recentPrice was quoted.
    std::optional<Date> recentDate() const;
    void setRecentDate(std::optional<Date> recentDate);

    // The whole trading history: from the first trade date (the distant past when unknown) up to, not
    // including, the recent date (the distant future when unknown). Should the first trade date lie after
    // the recent date, the range is the empty one at the recent date.
    DateRange fullDateRange() const;

    // "ABC (ABC) (NYSE/USD)"; "?" stands for an unknown exchange.
    QString description() const;

    // Equal when the same object, or when both providers are alive, are the same provider and the
    // identifiers are equal. An equity whose provider is gone equals only itself.
    friend bool operator==(const EquityInfo& a, const EquityInfo& b);
    // Hashes the identifier alone, so equal equities hash alike.
    size_t hash() const noexcept;

private:
    const QString m_id;
    // The identifier's hash, worked out once: every hashed container of equities asks for it on each lookup.
    const size_t m_hash;
    mutable std::mutex m_mutex;
    std::weak_ptr<QuoteProvider> m_quoteProvider;
    bool m_isAuthoritative = false;
    QString m_symbol;
    std::optional<QString> m_exchange;
    std::optional<QString> m_name;
    Calendar m_calendar;
    Currency m_currency;
    std::optional<Date> m_firstTradeDate;
    std::optional<DateRange> m_recentTradingPeriod;
    std::optional<Decimal> m_recentPrice;
    std::optional<Decimal> m_previousClosePrice;
    std::optional<Date> m_recentDate;
};

} // namespace quorvel

template <> struct std::hash<quorvel::EquityInfo> {
    size_t operator()(const quorvel::EquityInfo& equity) const noexcept { return equity.hash(); }
};
