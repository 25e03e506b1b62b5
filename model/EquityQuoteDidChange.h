#pragma once

#include "EquityInfo.h"
#include "NotificationCenter.h"

#include <functional>
#include <memory>
#include <utility>

#include <QString>

namespace quorvel {

class DispatchQueue;

// A quote provider moved an equity's recent quote (its recent price and date, its trading period, or the
// currency its prices are in) while answering a fetch rather than a refresh: a chart answer tells the price of
// its latest moment. Refreshes are announced by the watchlist manager instead. Posted by the provider, as
// sender, on the main thread, once the equity holds the new values.
struct EquityQuoteDidChange {
    std::shared_ptr<EquityInfo> equity;

    static QString name() { return QStringLiteral("vemtar.quorvel.QuoteProvider.didChangeEquityQuote"); }

    void post(const void* sender) const { NotificationCenter::defaultCenter().post(*this, sender); }
    // Calls `handler` for each change `sender` (null: any provider) posts; through `queue` when given.
    [[nodiscard]] static NotificationCenter::ObserverToken
    observe(const void* sender, std::function<void(const EquityQuoteDidChange&)> handler,
            std::shared_ptr<DispatchQueue> queue = nullptr)
    {
        return NotificationCenter::defaultCenter().observe(sender, std::move(handler), std::move(queue));
    }
};

} // namespace quorvel
