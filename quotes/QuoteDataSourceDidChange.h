#pragma once

#include "NotificationCenter.h"

#include <functional>
#include <memory>
#include <utility>

#include <QString>

namespace quorvel {

class DispatchQueue;

// The quotes the application shows come from elsewhere now: the quote data source or the price adjustment
// was chosen, or the quote cache was emptied. Posted by the application delegate, as sender, on the main
// thread; whoever shows or keeps quotes fetches them again.
struct QuoteDataSourceDidChange {
    static QString name() { return QStringLiteral("AppDelegate.quoteDataSourceChanged"); }

    void post(const void* sender) const { NotificationCenter::defaultCenter().post(*this, sender); }
    // Calls `handler` for each change `sender` (null: any) posts; through `queue` when given.
    [[nodiscard]] static NotificationCenter::ObserverToken
    observe(const void* sender, std::function<void(const QuoteDataSourceDidChange&)> handler,
            std::shared_ptr<DispatchQueue> queue = nullptr)
    {
        return NotificationCenter::defaultCenter().observe(sender, std::move(handler), std::move(queue));
    }
};

} // namespace quorvel
