/*
 * Presents a table model whose drag-and-drop calls go to the original data source when that object
 * implements TableDragAndDropSource, and that otherwise answers as a table that neither drags nor
 * drops. Qt's view enters through flags, mimeData, canDropMimeData and dropMimeData; dropPosition
 * turns Qt's row-and-parent drop place into the row and on/above operation that the source takes.
 * Columns come from the identifier list, titles from m_headerTitles.
 */
#include "TableViewForwardingDiffableDataSource.h"

#include <set>

namespace quorvel {

ForwardingTableModel::ForwardingTableModel(QObject* originalDataSource, QStringList columnIdentifiers, QObject* parent)
    : QAbstractTableModel(parent), m_originalDataSource(originalDataSource),
      m_columnIdentifiers(std::move(columnIdentifiers))
{
}

TableDragAndDropSource* ForwardingTableModel::original() const
{
    // Looked up on each call: it is null when the object is null or does not derive from
    // TableDragAndDropSource, and every forwarding method then falls back.
    return dynamic_cast<TableDragAndDropSource*>(m_originalDataSource.data());
}

int ForwardingTableModel::columnCount(const QModelIndex& parent) const
{
    // A flat table: only the root has columns.
    return parent.isValid() ? 0 : static_cast<int>(m_columnIdentifiers.size());
}

QVariant ForwardingTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0)
        return {};
    // Sections past the titles given have no title.
    if (section < m_headerTitles.size())
        return m_headerTitles.at(section);
    return {};
}

std::unique_ptr<QMimeData> ForwardingTableModel::pasteboardWriterForRow(int row) const
{
    auto* source = original();
    return source ? source->pasteboardWriterForRow(row) : nullptr;
}

void ForwardingTableModel::draggingSessionWillBegin(QPoint screenPoint, const std::vector<int>& rows) const
{
    if (auto* source = original())
        source->draggingSessionWillBegin(screenPoint, rows);
}

void ForwardingTableModel::updateDraggingItemsForDrag(const QMimeData* data) const
{
    if (auto* source = original())
        source->updateDraggingItemsForDrag(data);
}

Qt::DropAction ForwardingTableModel::validateDrop(const QMimeData* data, int proposedRow,
                                                  TableDragAndDropSource::DropOperation operation) const
{
    auto* source = original();
    return source ? source->validateDrop(data, proposedRow, operation) : Qt::IgnoreAction;
}

bool ForwardingTableModel::acceptDrop(const QMimeData* data, int row,
                                      TableDragAndDropSource::DropOperation operation) const
{
    auto* source = original();
    return source ? source->acceptDrop(data, row, operation) : false;
}

void ForwardingTableModel::draggingSessionEnded(QPoint screenPoint, Qt::DropAction operation) const
{
    if (auto* source = original())
        source->draggingSessionEnded(screenPoint, operation);
}

Qt::ItemFlags ForwardingTableModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractTableModel::flags(index);
    if (original())
        flags |= index.isValid() ? Qt::ItemIsDragEnabled : Qt::ItemIsDropEnabled;
    return flags;
}

QStringList ForwardingTableModel::mimeTypes() const
{
    return {}; // each drop is judged by validateDrop, not by its formats
}

QMimeData* ForwardingTableModel::mimeData(const QModelIndexList& indexes) const
{
    // The selection gives one index per cell; the set keeps each row once, in ascending order, so
    // cells (3,0), (3,1) and (1,0) give rows 1 and 3.
    std::set<int> rows;
    for (const QModelIndex& index : indexes)
        rows.insert(index.row());
    std::vector<std::unique_ptr<QMimeData>> items;
    for (int row : rows) {
        if (auto item = pasteboardWriterForRow(row))
            items.push_back(std::move(item));
    }
    if (items.empty())
        return nullptr; // no row can be dragged
    return new TableRowsMimeData(std::move(items));
}

std::pair<int, TableDragAndDropSource::DropOperation>
ForwardingTableModel::dropPosition(int row, const QModelIndex& parent) const
{
    // A drop onto a row comes as that row's index, with row -1.
    if (parent.isValid())
        return {parent.row(), TableDragAndDropSource::DropOperation::on};
    // Row -1 under the root is a drop past the last row: with 4 rows it becomes a drop above row
    // 4.
    return {row < 0 ? rowCount() : row, TableDragAndDropSource::DropOperation::above};
}

bool ForwardingTableModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int,
                                           const QModelIndex& parent) const
{
    const auto [proposedRow, operation] = dropPosition(row, parent);
    // Qt's proposed action and column are not passed on; only IgnoreAction from the source refuses
    // the drop.
    return validateDrop(data, proposedRow, operation) != Qt::IgnoreAction;
}

bool ForwardingTableModel::dropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent)
{
    const auto [dropRow, operation] = dropPosition(row, parent);
    // The source's answer tells Qt whether the drop took place.
    return acceptDrop(data, dropRow, operation);
}

Qt::DropActions ForwardingTableModel::supportedDragActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

Qt::DropActions ForwardingTableModel::supportedDropActions() const
{
    return Qt::MoveAction | Qt::CopyAction;
}

} // namespace quorvel
