/*
 * Lets the exported field rows be reordered by drag and drop. A drag writes the dragged row's
 * index under the sheet's own type, and a drop is checked against that type. Accepting the drop
 * moves the dragged rows through moveField(), which stores each move and registers its inverse,
 * and then names the undo step once.
 */
#include "ImportExportFieldSetupViewController.h"

#include "TableDragAndDropSource.h"
#include "TableRowDragging.h"

#include <QMimeData>

#include <algorithm>

// The field set-up's row dragging: rows are dragged by their indexes, and only when exporting.
namespace quorvel {

QMimeData* ImportExportFieldSetupViewController::pasteboardWriterForRow(int row) const
{
    // A drag carries exactly one row. It carries nothing when importing or for a row outside the
    // field order.
    if (m_mode != Mode::exporting || row < 0 || row >= numberOfRows())
        return nullptr;
    return TableRowDragging::mimeDataForRows({row}, fieldIndexPasteboardType);
}

bool ImportExportFieldSetupViewController::validateDrop(const QMimeData* data, int proposedRow, bool onRow) const
{
    if (m_mode != Mode::exporting)
        return false;
    return TableRowDragging::validateRowMoveDrop(
        data, proposedRow, onRow ? TableRowDragging::DropOperation::on : TableRowDragging::DropOperation::above,
        fieldIndexPasteboardType);
}

bool ImportExportFieldSetupViewController::acceptDrop(const QMimeData* data, int row)
{
    // A null drop is refused. Any other drop reports success, even when no row moved.
    if (!data)
        return false;
    const QList<int> dragged = TableRowDragging::draggedRowIndexes(data, fieldIndexPasteboardType);
    const QList<int> destinations = moveDraggedRows(dragged, row, [this](int from, int to) { moveField(from, to); });
    if (!destinations.isEmpty()) {
        // The name uses the topmost destination row. A single moved row with a known title gives
        // "Move" and the quoted title; any other case gives a count, such as "Move 3 Fields".
        const int first = *std::min_element(destinations.begin(), destinations.end());
        const QString field = fieldOrder().value(first);
        if (destinations.size() == 1 && m_titlesByField.contains(field))
            setActionName(QStringLiteral("Move ") + quoted(m_titlesByField.value(field)));
        else
            setActionName(QStringLiteral("Move %1 Fields").arg(destinations.size()));
    }
    return true;
}

} // namespace quorvel
