#pragma once

#include "EquityInfo.h"
#include "NotificationCenter.h"

#include <functional>
#include <memory>
#include <unordered_set>
#include <utility>

#include <QString>

namespace quorvel {

class DispatchQueue;

// A quote provider has refreshed its part of a watchlist refresh. Posted by the watchlist manager, as sender,
// on the provider's answering thread.
struct WatchlistEquitiesDidRefresh {
    using EquitySet = std::unordered_set<std::shared_ptr<EquityInfo>, EquityInfo::Hash, EquityInfo::Equal>;

    // The whole set of the refresh, not only the provider's part.
    EquitySet equities;

    static QString name() { return QStringLiteral("vemtar.quorvel.WatchlistManager.didRefreshWatchlistEquities"); }

    void post(const void* sender) const { NotificationCenter::defaultCenter().post(*this, sender); }
    // Calls `handler` for each refresh `sender` (null: any manager) posts; through `queue` when given, else on
    // the posting thread.
    [[nodiscard]] static NotificationCenter::ObserverToken
    observe(const void* sender, std::function<void(const WatchlistEquitiesDidRefresh&)> handler,
            std::shared_ptr<DispatchQueue> queue = nullptr)
    {
        return NotificationCenter::defaultCenter().observe(sender, std::move(handler), std::move(queue));
    }
};

} // namespace quorvel
