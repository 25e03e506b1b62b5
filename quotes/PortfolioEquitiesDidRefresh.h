#pragma once

#include "NotificationCenter.h"
#include "Portfolio.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QString>

namespace quorvel {

class DispatchQueue;

// The quotes of portfolios' equities are fresh: a portfolio refresh has ended (posted on the main thread), or
// a quote provider has refreshed its part of the refresh of a workspace just read (posted on the provider's
// answering thread). Posted by the watchlist manager as sender.
struct PortfolioEquitiesDidRefresh {
    using PortfolioList = std::vector<std::shared_ptr<Portfolio>>;

    // The portfolios concerned: those of every open workspace, or those of the workspace just read.
    PortfolioList portfolios;
    // Whether a quote provider answered with fresh quotes: false when every refresh failed (while the quote
    // service cannot be reached, say) or there was nothing to refresh.
    bool anyAnswered = true;

    static QString name() { return QStringLiteral("vemtar.quorvel.WatchlistManager.didRefreshPortfolioEquities"); }

    void post(const void* sender) const { NotificationCenter::defaultCenter().post(*this, sender); }
    // Calls `handler` for each refresh `sender` (null: any manager) posts; through `queue` when given, else on
    // the posting thread.
    [[nodiscard]] static NotificationCenter::ObserverToken
    observe(const void* sender, std::function<void(const PortfolioEquitiesDidRefresh&)> handler,
            std::shared_ptr<DispatchQueue> queue = nullptr)
    {
        return NotificationCenter::defaultCenter().observe(sender, std::move(handler), std::move(queue));
    }
};

} // namespace quorvel
