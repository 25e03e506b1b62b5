#include "MasterSourceViewController.h"

#include "MasterSourceTableModel.h"
#include "PortfolioDidChange.h"
#include "PortfolioEquitiesDidRefresh.h"
#include "WatchlistEquitiesDidRefresh.h"

#include <algorithm>
#include <numeric>

namespace quorvel {

void MasterSourceViewController::watchlistEquitiesDidRefresh(const WatchlistEquitiesDidRefresh& refresh)
{
    const auto model = documentModel();
    if (!model)
        return;
    std::vector<int> rows;
    const EquityInfo::Equal equal;
    for (const auto& equity : refresh.equities) {
        const auto& list = model->watchlistEquities;
        const auto found =
            std::find_if(list.begin(), list.end(), [&](const auto& watched) { return equal(watched, equity); });
        if (found != list.end())
            rows.push_back(static_cast<int>(found - list.begin()));
    }
    reloadWatchlistRows(rows);
}

void MasterSourceViewController::portfolioEquitiesDidRefresh(const PortfolioEquitiesDidRefresh& refresh)
{
    const auto model = documentModel();
    if (!model)
        return;
    std::vector<int> rows;
    for (const auto& portfolio : refresh.portfolios) {
        if (const int row = portfolioRow(portfolio.get()); row >= 0)
            rows.push_back(row);
    }
    reloadPortfolioRows(rows);
    // The refresh of a workspace just opened covers its watchlist too: its rows show their prices now
    // rather than at the next watchlist refresh.
    if (refresh.portfolios == model->portfolios) {
        std::vector<int> watchlistRows(model->watchlistEquities.size());
        std::iota(watchlistRows.begin(), watchlistRows.end(), 0);
        reloadWatchlistRows(watchlistRows);
    }
}

void MasterSourceViewController::portfolioDidChange(const PortfolioDidChange& change)
{
    if (!change.portfolio || !documentModel())
        return;
    if (const int row = portfolioRow(change.portfolio.get()); row >= 0)
        reloadPortfolioRows({row});
}

void MasterSourceViewController::reloadWatchlistRows(const std::vector<int>& rows)
{
    for (const int row : rows)
        m_equitiesModel->reload(row);
}

void MasterSourceViewController::reloadPortfolioRows(const std::vector<int>& rows)
{
    for (const int row : rows)
        m_portfoliosModel->reload(row);
}

} // namespace quorvel
