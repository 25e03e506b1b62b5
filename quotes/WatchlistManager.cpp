#include "WatchlistManager.h"

#include "Dispatch.h"
#include "PortfolioEquitiesDidRefresh.h"
#include "PortfolioManager.h"
#include "QuoteProvider.h"
#include "QuoteDataSourceDidChange.h"
#include "QuoteProviderError.h"
#include "WatchlistEquitiesDidRefresh.h"
#include "WeakCall.h"
#include "WorkspaceDocumentModel.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <iostream>
#include <string>
#include <utility>

namespace quorvel {

namespace {

// One whole line at a time, so that lines printed from different threads never mix.
void printLine(const std::string& line)
{
    std::cout << (line + '\n') << std::flush;
}

std::unique_ptr<QTimer> makeOneShotTimer()
{
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    return timer;
}

// Restarting the one timer drops the pending run, so a cycle never has more than one run pending.
void restart(QTimer& timer, double seconds)
{
    timer.start(static_cast<int>(std::llround(std::max(seconds, 0.0) * 1000.0)));
}

void insertAll(WatchlistManager::EquitySet& set, const auto& equities)
{
    set.insert(equities.begin(), equities.end());
}

void eraseAll(WatchlistManager::EquitySet& set, const WatchlistManager::EquitySet& equities)
{
    for (const auto& equity : equities)
        set.erase(equity);
}

// Whether a portfolio holds an equity its provider has not described yet: its currency, and so the rate pair
// that values it, is known only once the equity's first quote has come.
bool holdsEquityOfUnknownCurrency(const WatchlistManager::PortfolioList& portfolios)
{
    for (const auto& portfolio : portfolios) {
        if (portfolio->snapshotsByYear.empty() || portfolio->manager.expired())
            continue;
        for (const auto& [equity, snapshot] : portfolio->snapshotsByYear.rbegin()->second.equitySnapshots())
            if (equity->currency() == Currency::XXX())
                return true;
    }
    return false;
}

} // namespace

const std::shared_ptr<WatchlistManager>& WatchlistManager::shared()
{
    // Deliberately never destroyed: its timers must not outlive the Qt application at exit.
    static const auto* const instance = new std::shared_ptr<WatchlistManager>(create(nullptr, Intervals{}));
    return *instance;
}

std::shared_ptr<WatchlistManager> WatchlistManager::create(WorkspaceDocuments workspaceDocuments, Intervals intervals)
{
    std::shared_ptr<WatchlistManager> manager(new WatchlistManager(std::move(workspaceDocuments), intervals));
    manager->start();
    return manager;
}

WatchlistManager::WatchlistManager(WorkspaceDocuments workspaceDocuments, Intervals intervals)
    : m_workspaceDocuments(std::move(workspaceDocuments)), m_intervals(intervals),
      m_watchlistRefreshTimer(makeOneShotTimer()), m_portfolioRefreshTimer(makeOneShotTimer())
{
    assert(DispatchQueue::isMainThread());
}

WatchlistManager::~WatchlistManager() = default;

void WatchlistManager::start()
{
    const std::weak_ptr<WatchlistManager> weakSelf = weak_from_this();
    QObject::connect(m_watchlistRefreshTimer.get(), &QTimer::timeout,
                     weakCall(weakSelf, &WatchlistManager::refreshWatchlist));
    QObject::connect(m_portfolioRefreshTimer.get(), &QTimer::timeout,
                     weakCall(weakSelf, &WatchlistManager::refreshPortfolios));

    refreshWatchlist();
    refreshPortfolios();

    m_notificationObserver =
        QuoteDataSourceDidChange::observe(nullptr,
                                          weakCall(weakSelf,
                                                   [](WatchlistManager& self, const QuoteDataSourceDidChange&) {
                                                       self.refreshWatchlist();
                                                       self.refreshPortfolios();
                                                   }),
                                          DispatchQueue::mainQueue());
}

void WatchlistManager::setWorkspaceDocuments(WorkspaceDocuments workspaceDocuments)
{
    m_workspaceDocuments = std::move(workspaceDocuments);
}

WatchlistManager::WorkspaceModels WatchlistManager::openWorkspaces() const
{
    WorkspaceModels models = m_workspaceDocuments ? m_workspaceDocuments() : WorkspaceModels{};
    std::erase(models, nullptr);
    return models;
}

void WatchlistManager::refreshEquities(const EquitySet& equities, const std::function<void()>& willRefresh,
                                       const std::function<void(bool answered)>& didRefresh)
{
    // One group per live provider, each in the set's order. An equity whose provider has gone cannot be
    // refreshed by anyone and is left out.
    std::vector<std::pair<std::shared_ptr<QuoteProvider>, QuoteProvider::Equities>> groups;
    for (const auto& equity : equities) {
        const auto provider = equity->quoteProvider().lock();
        if (!provider)
            continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const auto& candidate) { return candidate.first == provider; });
        if (group == groups.end())
            group = groups.insert(groups.end(), {provider, {}});
        group->second.push_back(equity);
    }

    const bool pairsEveryCall = static_cast<bool>(willRefresh);
    for (auto& [provider, group] : groups) {
        if (willRefresh)
            willRefresh();
        // Read on this (the main) thread: the answer may come on any thread.
        const std::string providerName = provider->name().toStdString();
        const std::string count = std::to_string(group.size());
        auto completion = [providerName, count, didRefresh, pairsEveryCall](Result<void> result) {
            if (result.isSuccess()) {
                printLine("Watchlist refreshed " + count + " equities in " + providerName + ".");
            } else {
                std::string text = result.errorText();
                if (text.empty())
                    text = QuoteProviderError::genericDescription().toStdString();
                printLine("Watchlist error occurred while refreshing " + count + " equities in " + providerName + ": " +
                          text);
                if (!pairsEveryCall)
                    return;
            }
            if (didRefresh)
                didRefresh(result.isSuccess());
        };
        try {
            provider->refreshEquities(std::move(group), completion);
        } catch (...) {
            // Providers report failures through the completion; one that throws instead is answered as failed
            // here, so that the refresh still ends and nothing escapes into the timer or queue that called us.
            completion(Result<void>::failure(std::current_exception()));
        }
    }
}

void WatchlistManager::refreshWatchlist()
{
    EquitySet equities;
    for (const auto& model : openWorkspaces())
        insertAll(equities, model->watchlistEquities);

    // The answers may outlive the manager; a gone manager announces nothing. Only its address is used.
    const std::weak_ptr<WatchlistManager> weakSelf = weak_from_this();
    const void* const sender = this;
    refreshEquities(equities, nullptr, [weakSelf, sender, equities](bool) {
        if (!weakSelf.expired())
            WatchlistEquitiesDidRefresh{equities}.post(sender);
    });
    m_recentlyRefreshedWatchlistEquities = std::move(equities);
    scheduleWatchlistRefresh();
}

void WatchlistManager::refreshPortfolios()
{
    PortfolioList portfolios;
    for (const auto& model : openWorkspaces())
        portfolios.insert(portfolios.end(), model->portfolios.begin(), model->portfolios.end());

    EquitySet equities;
    for (const auto& portfolio : portfolios) {
        const auto manager = portfolio->manager.lock();
        if (!manager)
            continue;
        try {
            insertAll(equities, manager->equitiesForValuation(portfolio));
        } catch (...) {
            // A portfolio that cannot be valued has nothing to refresh.
        }
    }
    eraseAll(equities, m_recentlyRefreshedWatchlistEquities);

    // Kept only while a held equity's currency is unknown: the answers may tell it, and so name a rate pair
    // that this refresh did not ask for.
    const auto asked = holdsEquityOfUnknownCurrency(portfolios) ? std::make_shared<EquitySet>(equities) : nullptr;
    DispatchGroup group;
    // Set by the answering threads before they leave the group, read once it is empty.
    const auto anyAnswered = std::make_shared<std::atomic<bool>>(false);
    refreshEquities(
        equities, [group]() mutable { group.enter(); },
        [group, anyAnswered](bool answered) mutable {
            if (answered)
                anyAnswered->store(true);
            group.leave();
        });
    group.notify(DispatchQueue::mainQueue(),
                 weakCall(weak_from_this(), [portfolios, anyAnswered, asked](WatchlistManager& self) {
                     if (!asked) {
                         self.finishPortfolioRefresh(portfolios, anyAnswered->load());
                         return;
                     }
                     self.refreshNewRatePairs(
                         portfolios, *asked, [portfolios, anyAnswered](WatchlistManager& self, bool answered) {
                             self.finishPortfolioRefresh(portfolios, anyAnswered->load() || answered);
                         });
                 }));
}

WatchlistManager::EquitySet WatchlistManager::newRatePairs(const PortfolioList& portfolios,
                                                           const EquitySet& asked) const
{
    EquitySet pairs;
    for (const auto& portfolio : portfolios) {
        const auto manager = portfolio->manager.lock();
        if (!manager)
            continue;
        try {
            insertAll(pairs, manager->equitiesForValuation(portfolio));
        } catch (...) {
            // A portfolio that cannot be valued needs no rate.
        }
        // Its holdings were asked for (or were recent) when the refresh began; only the pairs are new.
        if (!portfolio->snapshotsByYear.empty())
            for (const auto& [equity, snapshot] : portfolio->snapshotsByYear.rbegin()->second.equitySnapshots())
                pairs.erase(equity);
    }
    eraseAll(pairs, asked);
    eraseAll(pairs, m_recentlyRefreshedWatchlistEquities);
    return pairs;
}

void WatchlistManager::refreshNewRatePairs(const PortfolioList& portfolios, EquitySet& asked,
                                           std::function<void(WatchlistManager&, bool answered)> then)
{
    const EquitySet pairs = newRatePairs(portfolios, asked);
    if (pairs.empty()) {
        then(*this, false);
        return;
    }
    insertAll(asked, pairs);
    DispatchGroup group;
    const auto anyAnswered = std::make_shared<std::atomic<bool>>(false);
    refreshEquities(
        pairs, [group]() mutable { group.enter(); },
        [group, anyAnswered](bool answered) mutable {
            if (answered)
                anyAnswered->store(true);
            group.leave();
        });
    group.notify(DispatchQueue::mainQueue(),
                 weakCall(weak_from_this(), [then = std::move(then), anyAnswered](WatchlistManager& self) {
                     then(self, anyAnswered->load());
                 }));
}

void WatchlistManager::finishPortfolioRefresh(const PortfolioList& portfolios, bool anyAnswered)
{
    printLine("Watchlist finished refreshing " + std::to_string(portfolios.size()) + " portfolios.");
    PortfolioEquitiesDidRefresh{portfolios, anyAnswered}.post(this);
    schedulePortfolioRefresh();
}

void WatchlistManager::refreshDocumentEquities(const std::shared_ptr<WorkspaceDocument::Model>& model)
{
    if (!model)
        return;
    EquitySet equities;
    insertAll(equities, model->watchlistEquities);
    for (const auto& portfolio : model->portfolios) {
        if (portfolio->snapshotsByYear.empty())
            continue;
        for (const auto& [equity, snapshot] : portfolio->snapshotsByYear.rbegin()->second.equitySnapshots())
            equities.insert(equity);
        // The exchange rates that value the portfolio come with its holdings: without them a portfolio
        // holding another currency would read as indeterminate until the next portfolio refresh.
        if (const auto manager = portfolio->manager.lock()) {
            try {
                insertAll(equities, manager->equitiesForValuation(portfolio));
            } catch (...) {
                // A portfolio that cannot be valued adds only its holdings.
            }
        }
    }
    eraseAll(equities, m_recentlyRefreshedWatchlistEquities);

    // The list is taken now: the model belongs to the main thread, and the answers may come elsewhere.
    const std::weak_ptr<WatchlistManager> weakSelf = weak_from_this();
    const void* const sender = this;
    // On a first open the cache has not described the holdings yet: their answers tell their currencies, and
    // the rates that value them are asked for at once, before the portfolios are announced. Touched on the
    // main thread only; shared by the providers' answers so that no pair is asked for twice.
    const auto asked =
        holdsEquityOfUnknownCurrency(model->portfolios) ? std::make_shared<EquitySet>(equities) : nullptr;
    refreshEquities(equities, nullptr, [weakSelf, sender, portfolios = model->portfolios, asked](bool) {
        if (weakSelf.expired())
            return;
        if (!asked) {
            PortfolioEquitiesDidRefresh{portfolios}.post(sender);
            return;
        }
        DispatchQueue::mainQueue()->async(weakCall(weakSelf, [portfolios, asked](WatchlistManager& self) {
            self.refreshNewRatePairs(portfolios, *asked, [portfolios](WatchlistManager& self, bool) {
                PortfolioEquitiesDidRefresh{portfolios}.post(&self);
            });
        }));
    });
    m_recentlyRefreshedWatchlistEquities = std::move(equities);
}

void WatchlistManager::scheduleWatchlistRefresh()
{
    restart(*m_watchlistRefreshTimer, m_intervals.watchlistRefreshInterval);
}

void WatchlistManager::schedulePortfolioRefresh()
{
    restart(*m_portfolioRefreshTimer, m_intervals.portfolioRefreshInterval);
}

} // namespace quorvel
