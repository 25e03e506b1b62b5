/*
 * The default bodies answer as a table that neither drags nor drops: there is no pasteboard writer
 * and every drop is refused. TableRowsMimeData takes ownership of the per-row items and copies the
 * first one's formats onto itself, so a reader of the plain mime data sees the first row.
 */
#include "TableDragAndDropSource.h"

#include <climits>

namespace quorvel {

std::unique_ptr<QMimeData> TableDragAndDropSource::pasteboardWriterForRow(int)
{
    return nullptr;
}

void TableDragAndDropSource::draggingSessionWillBegin(QPoint, const std::vector<int>&) {}

void TableDragAndDropSource::updateDraggingItemsForDrag(const QMimeData*) {}

Qt::DropAction TableDragAndDropSource::validateDrop(const QMimeData*, int, DropOperation)
{
    return Qt::IgnoreAction;
}

bool TableDragAndDropSource::acceptDrop(const QMimeData*, int, DropOperation)
{
    return false;
}

void TableDragAndDropSource::draggingSessionEnded(QPoint, Qt::DropAction) {}

TableRowsMimeData::TableRowsMimeData(std::vector<std::unique_ptr<QMimeData>> items) : m_items(std::move(items))
{
    if (m_items.empty())
        return;
    const QMimeData& first = *m_items.front();
    for (const QString& format : first.formats())
        setData(format, first.data(format));
}

QList<int> moveDraggedRows(const QList<int>& draggedRows, int row, const std::function<void(int from, int to)>& move)
{
    // Two running offsets keep the later rows' positions right as earlier ones move.
    int sourceOffset = 0;
    int destinationOffset = 0;
    int previousSource = INT_MAX;
    int previousDestination = INT_MAX;
    QList<int> destinations;
    // The offsets track earlier moves: rows 1 and 3 dropped above 5 give move(1, 4), then move(2,
    // 4), because taking row 1 from above moved row 3 up to 2; the destinations are {4, 4}.
    for (const int dragged : draggedRows) {
        if (previousDestination < dragged) {
            ++sourceOffset;
            ++destinationOffset;
        }
        if (previousSource < dragged) {
            --sourceOffset;
            --destinationOffset;
        }
        const int source = dragged + sourceOffset;
        const int destination = (dragged < row ? row - 1 : row) + destinationOffset;
        move(source, destination);
        destinations.append(destination);
        previousSource = source;
        previousDestination = destination;
        ++destinationOffset;
    }
    return destinations;
}

} // namespace quorvel
