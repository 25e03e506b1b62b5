/*
 * Starts row drags from a table view. Each mouse press records its screen point. When the view
 * begins a drag, it gathers the rows to carry and the model supplies their mime data.
 * TableRowDragging then selects and pictures those rows before the drag runs.
 */
#include "RowDraggingTableView.h"

#include "TableRowDragging.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>
#include <set>

namespace quorvel {

RowDraggingTableView::RowDraggingTableView(QWidget* parent) : QTableView(parent) {}

QList<int> RowDraggingTableView::rowsToDrag() const
{
    std::set<int> rows;
    if (selectionModel()) {
        for (const QModelIndex& index : selectionModel()->selectedRows())
            rows.insert(index.row());
    }
    QList<int> result(rows.begin(), rows.end());
    const QModelIndex current = currentIndex();
    // A current row outside the selection is dragged alone: with rows 2 and 5 selected and row 7
    // current, the result is {7}.
    if (current.isValid() && !rows.count(current.row()))
        result = {current.row()};
    return result;
}

void RowDraggingTableView::mousePressEvent(QMouseEvent* event)
{
    m_pressScreenPoint = event->globalPosition().toPoint();
    QTableView::mousePressEvent(event);
}

void RowDraggingTableView::startDrag(Qt::DropActions supportedActions)
{
    if (!model())
        return;
    const QList<int> rows = rowsToDrag();
    QModelIndexList indexes;
    for (int row : rows)
        indexes.append(model()->index(row, 0));
    if (indexes.isEmpty())
        return;
    QMimeData* mimeData = model()->mimeData(indexes);
    if (!mimeData)
        return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeData);
    TableRowDragging::beginRowDraggingSession(this, drag, rows, m_type, m_pressScreenPoint);
    drag->exec(supportedActions, Qt::MoveAction);
}

} // namespace quorvel
