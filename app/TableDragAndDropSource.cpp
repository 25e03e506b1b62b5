#include "TableDragAndDropSource.h"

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

} // namespace quorvel
