/*
 * Tests TableRowDragging: it packs row numbers into mime data under a type name, reads them back,
 * judges whether a drop would move anything, and starts a drag session on a real table view.
 * Starting a session sets the table's selection and the drag's image and hot spot. The session
 * tests show a six-row table, so row positions and heights come from a real layout.
 */
#include "RowDraggingTableView.h"
#include "TableRowDragging.h"

#include <QDrag>
#include <QMimeData>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel {
namespace {

const QString kType = "vemtar.Quorvel.ImportExportFieldIndex";

TEST(TableRowDragging, ReadsRowNumbersSkippingItemsWithoutOne)
{
    std::unique_ptr<QMimeData> mime(
        TableRowDragging::mimeDataForItems({QVariant(3), QVariant(), QVariant("x"), QVariant(qlonglong(1))}, kType));
    // Only items holding an integer, int or qlonglong, give a row. The empty variant and "x" are
    // skipped and the order is kept, giving 3 then 1. Another type name or a null mime object
    // yields no rows.
    EXPECT_EQ(TableRowDragging::draggedRowIndexes(mime.get(), kType), (QList<int>{3, 1}));
    EXPECT_TRUE(TableRowDragging::draggedRowIndexes(mime.get(), "other.type").isEmpty());
    EXPECT_TRUE(TableRowDragging::draggedRowIndexes(nullptr, kType).isEmpty());
}

TEST(TableRowDragging, AcceptsOnlyDropsBetweenRowsThatMoveSomething)
{
    std::unique_ptr<QMimeData> row4(TableRowDragging::mimeDataForRows({4}, kType));
    std::unique_ptr<QMimeData> noRows(TableRowDragging::mimeDataForItems({QVariant("x")}, kType));
    struct Case {
        const QMimeData* mime;
        int proposedRow;
        TableRowDragging::DropOperation operation;
        bool accepted;
    };
    using Op = TableRowDragging::DropOperation;
    // When row 4 is dragged, dropping above row 4 or above row 5 would leave it where it is, so
    // both are refused, while above row 3 or row 0 moves it. Mime data carrying no row at all is
    // accepted. A drop onto a row, or with no mime data, is refused.
    const std::vector<Case> cases{
        {row4.get(), 2, Op::on, false},                                        // onto a row
        {row4.get(), 4, Op::above, false},                                     // between rows 3 and 4
        {row4.get(), 5, Op::above, false},                                     // between rows 4 and 5
        {row4.get(), 3, Op::above, true},                                      // between rows 2 and 3
        {row4.get(), 0, Op::above, true},  {noRows.get(), 0, Op::above, true}, // no item carried a row
        {nullptr, 0, Op::above, false},                                        // no pasteboard
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        EXPECT_EQ(TableRowDragging::validateRowMoveDrop(c.mime, c.proposedRow, c.operation, kType), c.accepted)
            << "case " << i;
    }
}

// Rows are selected whole and several may be selected, so selectedRows counts rows. The table is
// shown at 300 by 300, so rowViewportPosition and rowHeight have laid-out values.
class RowDragSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        model.setRowCount(6);
        model.setColumnCount(2);
        for (int row = 0; row < 6; ++row)
            model.setItem(row, 0, new QStandardItem(QString::number(row)));
        table.setModel(&model);
        table.setSelectionBehavior(QAbstractItemView::SelectRows);
        table.setSelectionMode(QAbstractItemView::ExtendedSelection);
        table.resize(300, 300);
        table.show();
    }
    QStandardItemModel model;
    QTableView table;
};

TEST_F(RowDragSession, DragOfAnUnselectedRowSelectsItAlone)
{
    table.selectionModel()->select(model.index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QDrag drag(&table);
    drag.setMimeData(TableRowDragging::mimeDataForRows({3}, kType));
    // Row 3 was not selected, so starting its drag replaces the selection of rows 0 and 1 with row
    // 3 alone.
    TableRowDragging::beginRowDraggingSession(&table, &drag, {3}, kType, table.viewport()->mapToGlobal(QPoint(5, 5)));
    const auto selected = table.selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 3);
}

TEST_F(RowDragSession, DragOfASelectedRowKeepsTheSelectionAndImagesEveryRow)
{
    for (int row : {1, 3})
        table.selectionModel()->select(model.index(row, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QDrag drag(&table);
    drag.setMimeData(TableRowDragging::mimeDataForRows({1, 3}, kType));
    const QPoint start(20, table.rowViewportPosition(1) + 2);
    // Rows 1 and 3 were both selected, so the selection stays. The image runs from the top of row
    // 1 to the bottom of row 3, taking in unselected row 2. The start point sits 2 below row 1's
    // top at x 20, so the hot spot comes out at (27, 2).
    TableRowDragging::beginRowDraggingSession(&table, &drag, {1, 3}, kType, table.viewport()->mapToGlobal(start));
    EXPECT_EQ(table.selectionModel()->selectedRows().size(), 2);
    // The image spans rows 1 to 3, left edge 7 points left of the table, the start point under the pointer.
    const QPixmap image = drag.pixmap();
    ASSERT_FALSE(image.isNull());
    const QSizeF logical = image.deviceIndependentSize();
    EXPECT_EQ(qRound(logical.height()),
              table.rowViewportPosition(3) + table.rowHeight(3) - table.rowViewportPosition(1));
    EXPECT_EQ(qRound(logical.width()), table.viewport()->width());
    EXPECT_EQ(drag.hotSpot(), QPoint(start.x() + 7, 2));
}

TEST_F(RowDragSession, AnItemWithoutARowEndsTheImage)
{
    QDrag drag(&table);
    drag.setMimeData(TableRowDragging::mimeDataForItems({QVariant(0), QVariant("x"), QVariant(4)}, kType));
    // Although rows 0 and 4 are passed, the image stops at the "x" item in the mime data and is
    // only row 0 high. When the first item holds no row, no image is made at all.
    TableRowDragging::beginRowDraggingSession(&table, &drag, {0, 4}, kType,
                                              table.viewport()->mapToGlobal(QPoint(5, 5)));
    EXPECT_EQ(qRound(drag.pixmap().deviceIndependentSize().height()), table.rowHeight(0));

    QDrag bare(&table);
    bare.setMimeData(TableRowDragging::mimeDataForItems({QVariant("x"), QVariant(2)}, kType));
    TableRowDragging::beginRowDraggingSession(&table, &bare, {2}, kType, table.viewport()->mapToGlobal(QPoint(5, 5)));
    EXPECT_TRUE(bare.pixmap().isNull());
}

} // namespace
} // namespace quorvel
