#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QList>
#include <QMimeData>
#include <QPoint>

namespace quorvel {

// The drag-and-drop part of a table's data source: a view controller that lets rows of its table be
// dragged and dropped implements what it supports; every call it leaves alone gives the answer of a
// table that does not drag or drop.
class TableDragAndDropSource {
public:
    // Where a drop lands: onto a row, or above it (between rows).
    enum class DropOperation { on, above };

    virtual ~TableDragAndDropSource() = default;

    // What the dragged row puts on the drag's pasteboard; nothing when the row cannot be dragged.
    virtual std::unique_ptr<QMimeData> pasteboardWriterForRow(int row);
    virtual void draggingSessionWillBegin(QPoint screenPoint, const std::vector<int>& rows);
    virtual void updateDraggingItemsForDrag(const QMimeData* data);
    // The drag operation the drop would do; Qt::IgnoreAction refuses it.
    virtual Qt::DropAction validateDrop(const QMimeData* data, int proposedRow, DropOperation operation);
    virtual bool acceptDrop(const QMimeData* data, int row, DropOperation operation);
    virtual void draggingSessionEnded(QPoint screenPoint, Qt::DropAction operation);
};

// The pasteboard of a drag of table rows: one item per dragged row that could be written, in row order.
// Its own formats and data are those of the first item.
class TableRowsMimeData : public QMimeData {
    Q_OBJECT

public:
    explicit TableRowsMimeData(std::vector<std::unique_ptr<QMimeData>> items);
    const std::vector<std::unique_ptr<QMimeData>>& items() const { return m_items; }

private:
    std::vector<std::unique_ptr<QMimeData>> m_items;
};

// Moves the dragged rows, in the order given, to a drop between rows above `row`: rows taken from above the
// drop row land one after the other just above it, rows from below just under it. `move` is called with each
// row's position at that moment and the one it goes to; the positions gone to come back in that order.
QList<int> moveDraggedRows(const QList<int>& draggedRows, int row, const std::function<void(int from, int to)>& move);

} // namespace quorvel
