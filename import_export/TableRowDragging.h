#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class QDrag;
class QMimeData;
class QPoint;
class QTableView;

namespace quorvel {

// Lets a table reorder its own rows by dragging within one window. A dragged row travels as one
// pasteboard item per row; the items are kept under the table's own type in the drag's mime data, each
// item a value that is the row number (an item holding anything else carries no row). Keeps no state.
class TableRowDragging {
public:
    // Where a drop lands: onto a row, or between rows ("above" the proposed row).
    enum class DropOperation { on, above };

    // Mime data holding one pasteboard item per value, under the type.
    static QMimeData* mimeDataForItems(const QList<QVariant>& items, const QString& type);
    static QMimeData* mimeDataForRows(const QList<int>& rows, const QString& type);
    // The items stored under the type, in order; none when the mime data is missing or holds none.
    static QList<QVariant> pasteboardItems(const QMimeData* mimeData, const QString& type);

    // The row numbers of the items, in item order; items without a whole-number row are skipped.
    static QList<int> draggedRowIndexes(const QMimeData* mimeData, const QString& type);

    // Whether dropping there would move rows: only between rows, and never right above or right below a
    // dragged row (nothing would move). Refused without mime data.
    static bool validateRowMoveDrop(const QMimeData* mimeData, int proposedRow, DropOperation operation,
                                    const QString& type);

    // Prepares the drag of the given rows, begun at the screen point: selects the first row alone when it
    // is not selected, then gives the drag an image of the dragged rows as drawn in the table. The image
    // stops at the first item without a row number; rows not on screen are left out.
    static void beginRowDraggingSession(QTableView* tableView, QDrag* drag, const QList<int>& rowIndexes,
                                        const QString& type, const QPoint& screenPoint);
};

} // namespace quorvel
