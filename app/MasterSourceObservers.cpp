/*
 * Keeps the source list's watchlist and portfolio rows current as refresh and change notifications
 * arrive. Each handler turns what changed into row indexes of the document model's lists and
 * passes them to reloadWatchlistRows or reloadPortfolioRows. Those emit dataChanged for each row,
 * so the cells take their objects again. The portfolio the detail pane values is skipped by the
 * refresh paths, and its row is reloaded only when the pane lets go of it.
 */
#include "MasterSourceViewController.h"

#include "EquityQuoteDidChange.h"
#include "EquitySourceTableCellView.h"
#include "MasterSourceTableModel.h"
#include "PortfolioDidChange.h"
#include "PortfolioEquitiesDidRefresh.h"
#include "PortfolioManager.h"
#include "WatchlistEquitiesDidRefresh.h"

#include <algorithm>
#include <numeric>

namespace quorvel {

void MasterSourceViewController::watchlistEquitiesDidRefresh(const WatchlistEquitiesDidRefresh& refresh)
{
    const auto model = documentModel();
    if (!model)
        return;
    // Only the first watchlist entry equal to each refreshed equity is reloaded; refreshed
    // equities not on the watchlist add no row.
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
    // Portfolios holding any refreshed equity show stale values as well, so their rows are
    // reloaded too.
    reloadPortfolioRowsValuing({refresh.equities.begin(), refresh.equities.end()});
}

void MasterSourceViewController::portfolioEquitiesDidRefresh(const PortfolioEquitiesDidRefresh& refresh)
{
    const auto model = documentModel();
    if (!model)
        return;
    std::vector<int> rows;
    // The pane's own portfolio is left out here; setPortfolioValuedByPane reloads its row once the
    // pane moves on.
    const auto valuedByPane = portfolioValuedByPane();
    for (const auto& portfolio : refresh.portfolios) {
        if (const int row = portfolioRow(portfolio.get()); row >= 0 && portfolio != valuedByPane)
            rows.push_back(row);
    }
    reloadPortfolioRows(rows);
    // The refresh of a workspace just opened covers its watchlist too: its rows show their prices now
    // rather than at the next watchlist refresh.
    if (refresh.portfolios == model->portfolios) {
        // The test above holds only when the refresh lists the same portfolio pointers in the
        // model's order; then every row is reloaded, so three watched equities give rows 0, 1 and
        // 2.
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

void MasterSourceViewController::equityQuoteDidChange(const EquityQuoteDidChange& change)
{
    const auto model = documentModel();
    if (!model || !change.equity)
        return;
    // The watchlist rows show the new price now; reloading them would fetch the current period again, whose
    // answer may tell a newer price still.
    const EquityInfo::Equal equal;
    // Cells are matched by EquityInfo::Equal, so every row showing the equity is refreshed, not
    // only the first.
    for (int row = 0; row < m_equitiesModel->rowCount(); ++row) {
        auto* cell =
            dynamic_cast<EquitySourceTableCellView*>(m_equitiesTableView->indexWidget(m_equitiesModel->index(row, 0)));
        if (cell && equal(cell->objectValue(), change.equity))
            cell->refreshChange();
    }
    reloadPortfolioRowsValuing({change.equity});
}

void MasterSourceViewController::reloadPortfolioRowsValuing(const std::vector<std::shared_ptr<EquityInfo>>& equities)
{
    const auto model = documentModel();
    if (!model || equities.empty())
        return;
    const auto valuedByPane = portfolioValuedByPane();
    std::vector<int> rows;
    // The walk follows the model's order, so each pushed index is that portfolio's row.
    for (size_t row = 0; row < model->portfolios.size(); ++row) {
        const auto& portfolio = model->portfolios[row];
        const auto manager = portfolio->manager.lock();
        // A portfolio whose manager is gone can't be valued and is skipped, as is the pane's
        // portfolio.
        if (!manager || portfolio == valuedByPane)
            continue;
        PortfolioManager::EquitySet valued;
        try {
            valued = manager->equitiesForValuation(portfolio);
        } catch (...) {
            continue; // another manager's portfolio: its row shows no value
        }
        // One shared equity is enough for the row to be reloaded.
        if (std::any_of(equities.begin(), equities.end(), [&](const auto& equity) { return valued.contains(equity); }))
            rows.push_back(static_cast<int>(row));
    }
    reloadPortfolioRows(rows);
}

void MasterSourceViewController::setPortfolioValuedByPane(const std::shared_ptr<Portfolio>& portfolio)
{
    const auto before = portfolioValuedByPane();
    m_portfolioValuedByPane = portfolio;
    // While the pane valued the previous portfolio, its row was skipped by refreshes, so here it
    // catches up. Choosing the same portfolio again reloads nothing.
    if (before && before != portfolio)
        portfolioWasValued(before);
}

void MasterSourceViewController::portfolioWasValued(const std::shared_ptr<Portfolio>& portfolio)
{
    if (!portfolio || !documentModel())
        return;
    if (const int row = portfolioRow(portfolio.get()); row >= 0)
        reloadPortfolioRows({row});
}

void MasterSourceViewController::reloadWatchlistRows(const std::vector<int>& rows)
{
    // The dataChanged handler set up in connectTableModel then gives the row's cell its object
    // again.
    for (const int row : rows)
        m_equitiesModel->reload(row);
}

void MasterSourceViewController::reloadPortfolioRows(const std::vector<int>& rows)
{
    for (const int row : rows)
        m_portfoliosModel->reload(row);
}

} // namespace quorvel
