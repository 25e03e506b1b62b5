/*
 * Adapts the owner's field order to a Qt table model without holding a copy of it: every row
 * count, cell text and header title is read from the owner on each call. Preview columns get a
 * fixed-width font, and greyed text for rows whose entry in the order is empty. Rows can be
 * dragged only in exporting mode. A drag packs the distinct row numbers under the owner's
 * pasteboard type. proposal() turns a drop into a target row, and the owner's validateDrop and
 * acceptDrop then check it and carry it out.
 */
#include "ImportExportFieldSetupViewControllerFieldsModel.h"

#include "TableRowDragging.h"

#include <QApplication>
#include <QFontDatabase>
#include <QMimeData>
#include <QPalette>

#include <memory>
#include <set>

namespace quorvel {

int ImportExportFieldSetupViewController::FieldsModel::rowCount(const QModelIndex& parent) const
{
    // A table has no children, so any valid parent gets zero rows and the view never looks for a
    // tree below a cell.
    return parent.isValid() ? 0 : m_owner->numberOfRows();
}

int ImportExportFieldSetupViewController::FieldsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ImportExportFieldSetupViewController::columnCount;
}

QVariant ImportExportFieldSetupViewController::FieldsModel::data(const QModelIndex& index, int role) const
{
    // A row at or beyond the owner's current count returns an empty value instead of reaching
    // cellText.
    if (!index.isValid() || index.row() >= m_owner->numberOfRows())
        return {};
    const int column = index.column();
    const bool preview = column == example1Column || column == example2Column;
    switch (role) {
    case Qt::DisplayRole:
        // The field column shows no text because its cell is the pop-up widget that
        // reloadFieldCells places over the index.
        return column == fieldColumn ? QVariant() : QVariant(m_owner->cellText(index.row(), column));
    case Qt::FontRole:
        if (preview)
            return QFontDatabase::systemFont(QFontDatabase::FixedFont);
        return {};
    case Qt::ForegroundRole:
        // QStringList::value returns an empty string for a row outside the list, so such a row is
        // greyed too. An empty entry is also the one that the importing pop-up shows as its Ignore
        // item.
        if (preview && m_owner->fieldOrder().value(index.row()).isEmpty())
            return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
        return {};
    default:
        return {};
    }
}

QVariant ImportExportFieldSetupViewController::FieldsModel::headerData(int section, Qt::Orientation orientation,
                                                                       int role) const
{
    // Vertical headers and roles other than display fall back to Qt's defaults.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case orderColumn:
        return tr("Column");
    case fieldColumn:
        return tr("Field");
    default:
        // Any section other than the order and field columns takes its title from the owner.
        return m_owner->previewColumnTitle(section);
    }
}

Qt::ItemFlags ImportExportFieldSetupViewController::FieldsModel::flags(const QModelIndex& index) const
{
    // The invalid index is the table's background, and it accepts drops so a row can be dropped
    // below the last one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Rows can be dragged only while exporting.
    if (m_owner->mode() == Mode::exporting)
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList ImportExportFieldSetupViewController::FieldsModel::mimeTypes() const
{
    return {m_owner->fieldIndexPasteboardType};
}

QMimeData* ImportExportFieldSetupViewController::FieldsModel::mimeData(const QModelIndexList& indexes) const
{
    // The set keeps one entry per row and sorts the rows in ascending order. For example, a
    // selection of rows 3 and 1 across four columns gives eight indexes, which become {1, 3}.
    std::set<int> rows;
    for (const QModelIndex& index : indexes)
        rows.insert(index.row());
    QList<QVariant> items;
    for (int row : rows) {
        // The writer is made only to learn whether the owner lets this row be dragged, and it is
        // freed at once. A single refusal cancels the whole drag by returning null.
        std::unique_ptr<QMimeData> item(m_owner->pasteboardWriterForRow(row));
        if (!item)
            return nullptr;
        items.append(QVariant(row));
    }
    return TableRowDragging::mimeDataForItems(items, m_owner->fieldIndexPasteboardType);
}

bool ImportExportFieldSetupViewController::FieldsModel::canDropMimeData(const QMimeData* data, Qt::DropAction, int row,
                                                                        int, const QModelIndex& parent) const
{
    // The on-row flag matters only to the owner's validation. dropMimeData passes only the row on.
    const auto [proposedRow, onRow] = proposal(row, parent);
    return m_owner->validateDrop(data, proposedRow, onRow);
}

bool ImportExportFieldSetupViewController::FieldsModel::dropMimeData(const QMimeData* data, Qt::DropAction action,
                                                                     int row, int column, const QModelIndex& parent)
{
    if (!canDropMimeData(data, action, row, column, parent))
        return false;
    // The drop is checked again before anything moves, so a drop that the owner refuses changes
    // nothing.
    return m_owner->acceptDrop(data, proposal(row, parent).first);
}

std::pair<int, bool> ImportExportFieldSetupViewController::FieldsModel::proposal(int row,
                                                                                 const QModelIndex& parent) const
{
    // Qt passes a row of 0 or more for a drop between rows, and the drop lands above that row.
    // Otherwise a valid parent means the drop lands onto that row. If neither holds, the drop is
    // in the empty space after the last row: with 5 rows the result is (5, false).
    if (row >= 0)
        return {row, false};
    if (parent.isValid())
        return {parent.row(), true};
    return {m_owner->numberOfRows(), false};
}

} // namespace quorvel
