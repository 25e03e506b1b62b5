/*
 * Watchlist edits of the source list, and the actions that drive them from the search box and the
 * watchlist's buttons. Each insert, remove and move changes the model's watchlist vector inside
 * the matching table model operation, so that the rows and the vector never disagree. Each then
 * registers its reverse with the undo manager behind a QPointer, so an undo that outlives the
 * controller does nothing. Drops, watching and unwatching are built from these single steps and
 * name the undo action only after the steps are registered.
 */
#include "MasterSourceViewController.h"

#include "EquityComboBox.h"
#include "EquityComboBoxDataSource.h"
#include "MasterSourceTableModel.h"
#include "QuotedText.h"
#include "TableDragAndDropSource.h"
#include "TableSelection.h"
#include "UndoManager.h"

#include <algorithm>
#include <set>

namespace quorvel {

void MasterSourceViewController::insertWatchlistEquity(const std::shared_ptr<EquityInfo>& equity, int index)
{
    auto* list = watchlist();
    if (!list)
        return;
    // The vector changes inside the table model's insert so that the table learns of the new row
    // together with it; an index equal to the size appends.
    m_equitiesModel->insert(index, [&] { list->insert(list->begin() + index, equity); });
    // The new row is added to the selection (extending) rather than replacing it.
    m_equitiesTableView->selectRow(index, true);
    if (m_undoManager) {
        QPointer<MasterSourceViewController> weakSelf(this);
        // The guard turns the undo into a no-op once the controller has been destroyed; otherwise
        // the undo removes the row at the same index.
        m_undoManager->registerUndo(this, [weakSelf, index] {
            if (weakSelf)
                weakSelf->removeWatchlistEquity(index);
        });
    }
}

void MasterSourceViewController::removeWatchlistEquity(int index)
{
    auto* list = watchlist();
    if (!list)
        return;
    // The pointer is copied before the erase so that the undo can put the very same object back at
    // its old index.
    const auto equity = (*list)[static_cast<size_t>(index)];
    m_equitiesModel->remove(index, [&] { list->erase(list->begin() + index); });
    if (m_undoManager) {
        QPointer<MasterSourceViewController> weakSelf(this);
        m_undoManager->registerUndo(this, [weakSelf, equity, index] {
            if (weakSelf)
                weakSelf->insertWatchlistEquity(equity, index);
        });
    }
}

void MasterSourceViewController::moveWatchlistEquity(int from, int to)
{
    auto* list = watchlist();
    if (!list)
        return;
    // `to` indexes the list after the removal: for [A,B,C], move(0,2) erases A to give [B,C], then
    // inserts it at 2 to give [B,C,A].
    m_equitiesModel->move(from, to, [&] {
        const auto equity = (*list)[static_cast<size_t>(from)];
        list->erase(list->begin() + from);
        list->insert(list->begin() + to, equity);
    });
    if (m_undoManager) {
        QPointer<MasterSourceViewController> weakSelf(this);
        // The reverse swaps the indexes: move(2,0) on [B,C,A] erases A and inserts it at 0, which
        // gives back [A,B,C].
        m_undoManager->registerUndo(this, [weakSelf, from, to] {
            if (weakSelf)
                weakSelf->moveWatchlistEquity(to, from);
        });
    }
}

bool MasterSourceViewController::acceptWatchlistDrop(const QList<int>& draggedRows, int row)
{
    if (!watchlist() || draggedRows.isEmpty())
        return false;
    // Each step goes through moveWatchlistEquity, so each step registers its own undo.
    const QList<int> moved =
        moveDraggedRows(draggedRows, row, [this](int from, int to) { moveWatchlistEquity(from, to); });
    // The returned rows are put into a set so that a repeated row counts only once in the action's
    // name.
    const std::set<int> destinations(moved.begin(), moved.end());
    if (m_undoManager) {
        // With one destination the action names that row's symbol; otherwise it gives the count of
        // distinct destinations.
        if (destinations.size() == 1)
            m_undoManager->setActionName(
                QStringLiteral("Move “%1”")
                    .arg(visibleText((*watchlist())[static_cast<size_t>(*destinations.begin())]->symbol())));
        else
            m_undoManager->setActionName(QStringLiteral("Move %1 Symbols").arg(destinations.size()));
    }
    return true;
}

std::shared_ptr<EquityInfo> MasterSourceViewController::chosenSearchEquity() const
{
    // The combo box's current index is looked up through its data source.
    return m_equityComboBox->equityComboBoxDataSource()->equityAt(m_equityComboBox->currentIndex());
}

bool MasterSourceViewController::canWatchSelectedEquity() const
{
    const auto chosen = chosenSearchEquity();
    const auto* list = watchlist();
    if (!chosen || !list)
        return false;
    const QString symbol = chosen->symbol();
    // Symbols are compared rather than pointers, so a different EquityInfo object with a watched
    // symbol still counts as watched.
    return std::none_of(list->begin(), list->end(), [&](const auto& watched) { return watched->symbol() == symbol; });
}

void MasterSourceViewController::showSearchedEquity()
{
    const auto chosen = chosenSearchEquity();
    if (!chosen)
        return;
    m_currentDetailObject = chosen;
    currentDetailObjectDidChange();
}

void MasterSourceViewController::watchSearchedEquity()
{
    const auto chosen = chosenSearchEquity();
    const auto* list = watchlist();
    if (!chosen || !list)
        return;
    // The chosen equity is appended after the last watched one.
    insertWatchlistEquity(chosen, static_cast<int>(list->size()));
    if (m_undoManager)
        m_undoManager->setActionName(QStringLiteral("Watch “%1”").arg(visibleText(chosen->symbol())));
    updateButtons();
}

void MasterSourceViewController::unwatchSelectedEquities()
{
    auto* list = watchlist();
    if (!list)
        return;
    const QList<int> rows = m_equitiesTableView->selectedRows();
    // The name is built before the removals, while the selected row indexes still point at those
    // equities.
    const QString actionName =
        rows.size() == 1
            ? QStringLiteral("Unwatch “%1”").arg(visibleText((*list)[static_cast<size_t>(rows[0])]->symbol()))
            : QStringLiteral("Unwatch %1 Symbols").arg(rows.size());
    // From the highest row down, so that undoing re-inserts from the lowest up in the former order.
    for (auto it = rows.rbegin(); it != rows.rend(); ++it)
        removeWatchlistEquity(*it);
    // The deselection comes after the removals, so it joins the same undo group.
    deselectAllWithUndo(m_equitiesTableView, m_undoManager);
    // Named once the group holds the change (naming an empty group would rename the one before).
    if (m_undoManager)
        m_undoManager->setActionName(actionName);
    updateButtons();
}

} // namespace quorvel
