/*
 * Packs row numbers into mime data as a QDataStream-serialized QVariant list under a caller-chosen
 * type, then reads them back to judge drops and to picture a drag. Reading tolerates foreign data:
 * a stream error yields no items, and a non-integer item yields no row. beginRowDraggingSession
 * reads rows from the drag's own mime data, so that data must be set first.
 */
#include "TableRowDragging.h"

#include <QDataStream>
#include <QDrag>
#include <QHeaderView>
#include <QIODevice>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QTableView>

#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

namespace quorvel {

namespace {

// Only integer-typed variants count as rows: a string "3" or a double 3.0 gives none, and a
// qlonglong of 2^31 gives none because it is outside int range.
std::optional<int> rowNumber(const QVariant& item)
{
    switch (item.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: {
        bool ok = false;
        const qlonglong value = item.toLongLong(&ok);
        if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
            return std::nullopt;
        return static_cast<int>(value);
    }
    default:
        return std::nullopt;
    }
}

} // namespace

QMimeData* TableRowDragging::mimeDataForItems(const QList<QVariant>& items, const QString& type)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << items;
    auto* mimeData = new QMimeData;
    mimeData->setData(type, bytes);
    return mimeData;
}

QMimeData* TableRowDragging::mimeDataForRows(const QList<int>& rows, const QString& type)
{
    QList<QVariant> items;
    for (int row : rows)
        items.append(QVariant(row));
    return mimeDataForItems(items, type);
}

QList<QVariant> TableRowDragging::pasteboardItems(const QMimeData* mimeData, const QString& type)
{
    if (!mimeData || !mimeData->hasFormat(type))
        return {};
    QByteArray bytes = mimeData->data(type);
    QDataStream stream(&bytes, QIODevice::ReadOnly);
    QList<QVariant> items;
    stream >> items;
    // Truncated or foreign bytes put the stream in an error state, and then nothing is returned
    // rather than a partial list.
    if (stream.status() != QDataStream::Ok)
        return {};
    return items;
}

QList<int> TableRowDragging::draggedRowIndexes(const QMimeData* mimeData, const QString& type)
{
    QList<int> rows;
    for (const QVariant& item : pasteboardItems(mimeData, type)) {
        if (const auto row = rowNumber(item))
            rows.append(*row);
    }
    return rows;
}

bool TableRowDragging::validateRowMoveDrop(const QMimeData* mimeData, int proposedRow, DropOperation operation,
                                           const QString& type)
{
    if (operation != DropOperation::above || !mimeData)
        return false;
    const QList<int> rows = draggedRowIndexes(mimeData, type);
    // A drop between rows at proposedRow lands above that row, so a drop at a dragged row r or at
    // r+1 leaves r where it is. With row 3 dragged, proposedRow 3 and 4 are refused, while 2 and 5
    // are allowed.
    return std::none_of(rows.begin(), rows.end(),
                        [proposedRow](int row) { return row == proposedRow || row + 1 == proposedRow; });
}

void TableRowDragging::beginRowDraggingSession(QTableView* tableView, QDrag* drag, const QList<int>& rowIndexes,
                                               const QString& type, const QPoint& screenPoint)
{
    if (!tableView || !drag)
        return;
    QAbstractItemModel* model = tableView->model();
    QItemSelectionModel* selection = tableView->selectionModel();
    if (model && selection && !rowIndexes.isEmpty()) {
        const int first = rowIndexes.first();
        if (first >= 0 && first < model->rowCount() && !selection->isRowSelected(first, QModelIndex())) {
            selection->select(model->index(first, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
    }

    // The image of a row sits where the row is drawn, moved so that its left edge stands 7 points left of the
    // table's; the point under the pointer stays where the drag began.
    QWidget* viewport = tableView->viewport();
    const QPoint start = viewport->mapFromGlobal(screenPoint);
    const int column = tableView->columnAt(start.x());
    const int columnLeft = column >= 0 ? tableView->columnViewportPosition(column) : 0;
    // Every frame's x is columnLeft - shift, which is always -7, so the row images line up at one
    // left edge whichever column is under the pointer.
    const int shift = columnLeft + 7;

    struct Component {
        QPixmap image;
        QRect frame; // in viewport coordinates, after the shift
    };
    std::vector<Component> components;
    for (const QVariant& item : pasteboardItems(drag->mimeData(), type)) {
        const auto row = rowNumber(item);
        // This is a break, not a continue: a non-row item ends the image, while rows that are out
        // of range, hidden or scrolled away are only skipped.
        if (!row)
            break;
        if (!model || *row < 0 || *row >= model->rowCount() || tableView->isRowHidden(*row))
            continue;
        const int top = tableView->rowViewportPosition(*row);
        const int height = tableView->rowHeight(*row);
        const QRect rowRect(0, top, viewport->width(), height);
        if (height <= 0 || !rowRect.intersects(viewport->rect()))
            continue; // no row view on screen to draw from
        QPixmap image = viewport->grab(rowRect);
        if (image.isNull())
            continue;
        components.push_back({image, QRect(QPoint(columnLeft - shift, top), rowRect.size())});
    }
    if (components.empty())
        return;

    QRect bounds;
    for (const Component& component : components)
        bounds = bounds.united(component.frame);
    // The canvas takes the first grab's device pixel ratio, so the composed image stays as sharp
    // as the grabs: bounds of 400x60 at ratio 2 give an 800x120 pixmap.
    const qreal ratio = components.front().image.devicePixelRatio();
    QPixmap image(bounds.size() * ratio);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    for (const Component& component : components)
        painter.drawPixmap(component.frame.topLeft() - bounds.topLeft(), component.image);
    painter.end();
    drag->setPixmap(image);
    // The hot spot is the press point relative to the image's top-left, so the pointer keeps
    // holding the spot it pressed: a press at viewport (50, 30) with bounds at (-7, 20) gives (57,
    // 10).
    drag->setHotSpot(start - bounds.topLeft());
}

} // namespace quorvel
