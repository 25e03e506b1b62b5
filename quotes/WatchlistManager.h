#pragma once

#include "EquityInfo.h"
#include "NotificationCenter.h"
#include "Portfolio.h"
#include "WorkspaceDocument.h"

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

#include <QString>

class QTimer;

namespace quorvel {

// Keeps the recent quote data (recent price, previous close, trading period) of the equities the user sees
// fresh while the application runs, and announces each finished refresh so that the views redraw prices.
//
// Two cycles run on one-shot main-thread timers: the watchlist refresh (every equity on the watchlist of any
// open workspace), re-armed whenever a watchlist refresh starts, and the portfolio refresh (every equity
// needed to value any open portfolio, minus those the last watchlist refresh covered), re-armed only when the
// previous portfolio refresh has finished. A workspace that has just been read asks for a document refresh.
// When the answers of a portfolio or document refresh tell a holding's currency for the first time, the rate
// pairs this makes known are asked for at once, in one request per provider, before the refresh is announced.
// A QuoteDataSourceDidChange starts both refreshes at once.
// Each refresh asks every quote provider involved once, for all of its equities together.
//
// Threads: made and used on the main thread, where all of its own state lives. Providers may answer on other
// threads; the diagnostic lines and the watchlist and document announcements (WatchlistEquitiesDidRefresh,
// PortfolioEquitiesDidRefresh) happen on the answering thread, so observers that touch views observe on the
// main queue. The end of a portfolio refresh is announced on the main thread, and so is a document refresh's
// announcement that first waited for rate pairs the answers made known.
class WatchlistManager : public std::enable_shared_from_this<WatchlistManager> {
public:
    using EquitySet = std::unordered_set<std::shared_ptr<EquityInfo>, EquityInfo::Hash, EquityInfo::Equal>;
    using PortfolioList = std::vector<std::shared_ptr<Portfolio>>;
    using WorkspaceModels = std::vector<std::shared_ptr<WorkspaceDocument::Model>>;
    // The models of the open workspace documents, in the document controller's order. Called on the main
    // thread at the start of every watchlist and portfolio refresh.
    using WorkspaceDocuments = std::function<WorkspaceModels()>;

    // Seconds between refreshes.
    struct Intervals {
        double watchlistRefreshInterval = 30.0;
        double portfolioRefreshInterval = 120.0;
    };

    // The process's one manager, made (and its cycles started) on first use and never released. It sees no
    // open workspace until the application hands it its documents with setWorkspaceDocuments().
    static const std::shared_ptr<WatchlistManager>& shared();

    // A manager of its own (the shared one is made this way): runs a watchlist refresh and a portfolio refresh
    // at once, then observes data-source changes. Main thread only.
    static std::shared_ptr<WatchlistManager> create(WorkspaceDocuments workspaceDocuments, Intervals intervals);

    WatchlistManager(const WatchlistManager&) = delete;
    WatchlistManager& operator=(const WatchlistManager&) = delete;
    // Stops observing and drops the pending timers; answers still on their way are then ignored.
    virtual ~WatchlistManager();

    double watchlistRefreshInterval() const noexcept { return m_intervals.watchlistRefreshInterval; }
    double portfolioRefreshInterval() const noexcept { return m_intervals.portfolioRefreshInterval; }

    // Where the open workspaces come from from the next refresh on; without it no workspace is open.
    void setWorkspaceDocuments(WorkspaceDocuments workspaceDocuments);

    // Refreshes the equities of a workspace that has just been read: its watchlist and what its portfolios
    // hold at their latest year end and the rate pairs that value them, minus what the last watchlist or
    // document refresh covered. Returns at once; each provider's successful refresh posts a
    // PortfolioEquitiesDidRefresh with the workspace's portfolios as they were at the call. While a holding's
    // currency is still unknown (no rate pair can be named for it), that announcement waits on the main thread
    // for the rate pairs the answers have made known, asked for at once, whether or not they come.
    // Reads the model, changes nothing in it. Main thread only.
    virtual void refreshDocumentEquities(const std::shared_ptr<WorkspaceDocument::Model>& model);

    // The equities of the last watchlist or document refresh, which the portfolio refresh leaves out.
    // Main thread only.
    const EquitySet& recentlyRefreshedWatchlistEquities() const noexcept
    {
        return m_recentlyRefreshedWatchlistEquities;
    }

protected:
    explicit WatchlistManager(WorkspaceDocuments workspaceDocuments, Intervals intervals);
    // The first refreshes and the observation, once the manager is owned by a std::shared_ptr.
    void start();

private:
    WorkspaceModels openWorkspaces() const;

    void refreshWatchlist();
    void refreshPortfolios();
    void finishPortfolioRefresh(const PortfolioList& portfolios, bool anyAnswered);

    // The rate pairs that value the portfolios now and that neither `asked` nor the last watchlist or document
    // refresh covered: those of held equities whose currency answers have just told.
    EquitySet newRatePairs(const PortfolioList& portfolios, const EquitySet& asked) const;
    // Asks for newRatePairs() in one request per provider, adds them to `asked`, and calls `then` on the main
    // thread once every provider has answered (told whether one succeeded); at once when there is none.
    void refreshNewRatePairs(const PortfolioList& portfolios, EquitySet& asked,
                             std::function<void(WatchlistManager&, bool answered)> then);

    // Asks each provider once for its equities. willRefresh runs before each provider call; didRefresh (told
    // whether the provider answered) after each success and, when willRefresh is given, after each failure too,
    // so that the two always pair up. Equities whose provider is gone are left out. The callbacks run on the
    // provider's answering thread.
    static void refreshEquities(const EquitySet& equities, const std::function<void()>& willRefresh,
                                const std::function<void(bool answered)>& didRefresh);

    void scheduleWatchlistRefresh();
    void schedulePortfolioRefresh();

    WorkspaceDocuments m_workspaceDocuments;
    const Intervals m_intervals;
    std::unique_ptr<QTimer> m_watchlistRefreshTimer;
    std::unique_ptr<QTimer> m_portfolioRefreshTimer;
    NotificationCenter::ObserverToken m_notificationObserver;
    EquitySet m_recentlyRefreshedWatchlistEquities;
};

} // namespace quorvel
