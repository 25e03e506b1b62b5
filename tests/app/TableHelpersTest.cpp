#include "TableSelection.h"
#include "TableViewForwardingDiffableDataSource.h"
#include "UndoManager.h"

#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <memory>

using namespace quorvel;

namespace {

using DataSource = TableViewForwardingDiffableDataSource<int, QString>;

DataSource::Snapshot snapshotOf(const std::vector<QString>& items)
{
    DataSource::Snapshot snapshot;
    snapshot.appendSections({0});
    snapshot.appendItems(items);
    return snapshot;
}

QVariant cell(int column, const QString& item, int role)
{
    return role == Qt::DisplayRole ? QVariant(item + QString::number(column)) : QVariant();
}

// A view controller that only accepts drops.
class AcceptingController : public QObject, public TableDragAndDropSource {
public:
    int accepted = 0;
    bool acceptDrop(const QMimeData*, int, DropOperation) override
    {
        ++accepted;
        return true;
    }
};

// A view controller that lets every row be dragged.
class DraggingController : public QObject, public TableDragAndDropSource {
public:
    std::unique_ptr<QMimeData> pasteboardWriterForRow(int row) override
    {
        auto data = std::make_unique<QMimeData>();
        data->setData("application/x-row", QByteArray::number(row));
        return data;
    }
};

std::vector<QString> rows(const DataSource& source)
{
    std::vector<QString> items;
    for (int row = 0; row < source.rowCount(); ++row)
        items.push_back(*source.itemIdentifier(row));
    return items;
}

} // namespace

TEST(TableViewForwardingDiffableDataSource, AppliesSnapshotsAnnouncingOnlyTheRowsThatChanged)
{
    QTableView table;
    auto* source = new DataSource(&table, nullptr, {"symbol"}, cell);
    EXPECT_EQ(table.model(), source);
    source->apply(snapshotOf({"a", "b", "c", "d"}));
    EXPECT_EQ(source->data(source->index(1, 0)).toString(), "b0");

    table.selectionModel()->select(source->index(3, 0), QItemSelectionModel::Select);
    QSignalSpy removed(source, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(source, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(source, &QAbstractItemModel::modelReset);
    QSignalSpy changed(source, &QAbstractItemModel::dataChanged);
    auto next = snapshotOf({"d", "x", "a", "c"});
    next.reloadItems({"c"});
    source->apply(next);

    EXPECT_EQ(rows(*source), (std::vector<QString>{"d", "x", "a", "c"}));
    EXPECT_EQ(removed.count(), 1);  // b
    EXPECT_EQ(inserted.count(), 1); // x
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 3);
    // The selected item moved with its row.
    const auto selected = table.selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 0);

    source->apply(snapshotOf({"c", "d"}), false);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(rows(*source), (std::vector<QString>{"c", "d"}));
}

TEST(TableViewForwardingDiffableDataSource, DragAndDropGoToThePreviousDataSourceOrGetDefaults)
{
    QTableView table;
    auto accepting = std::make_unique<AcceptingController>();
    auto* source = new DataSource(&table, accepting.get(), {"symbol"}, cell);
    source->apply(snapshotOf({"a", "b"}));
    QMimeData data;

    // Only the drop is implemented: validation still refuses by default.
    EXPECT_EQ(source->validateDrop(&data, 1, TableDragAndDropSource::DropOperation::above), Qt::IgnoreAction);
    EXPECT_FALSE(source->canDropMimeData(&data, Qt::MoveAction, 1, 0, QModelIndex()));
    EXPECT_TRUE(source->dropMimeData(&data, Qt::MoveAction, 1, 0, QModelIndex()));
    EXPECT_EQ(accepting->accepted, 1);
    EXPECT_EQ(source->mimeData({source->index(0, 0)}), nullptr);

    accepting.reset();
    EXPECT_EQ(source->originalDataSource(), nullptr);
    EXPECT_FALSE(source->dropMimeData(&data, Qt::MoveAction, 1, 0, QModelIndex()));
    EXPECT_EQ(source->rowCount(), 2);
}

TEST(TableViewForwardingDiffableDataSource, RowsStopBeingDraggableWhenThePreviousDataSourceGoes)
{
    QTableView table;
    QStandardItemModel placeholder;
    auto dragging = std::make_unique<DraggingController>();
    table.setModel(&placeholder);
    auto* source = new DataSource(&table, dragging.get(), {"symbol", "name"}, cell);
    source->apply(snapshotOf({"a", "b", "c"}));

    std::unique_ptr<QMimeData> data(source->mimeData({source->index(2, 0), source->index(0, 1), source->index(2, 1)}));
    auto* rowsData = dynamic_cast<TableRowsMimeData*>(data.get());
    ASSERT_TRUE(rowsData);
    ASSERT_EQ(rowsData->items().size(), 2u);
    EXPECT_EQ(rowsData->items()[0]->data("application/x-row"), "0");
    EXPECT_EQ(rowsData->items()[1]->data("application/x-row"), "2");
    EXPECT_TRUE(source->flags(source->index(0, 0)) & Qt::ItemIsDragEnabled);

    dragging.reset();
    EXPECT_EQ(source->mimeData({source->index(0, 0)}), nullptr);
    EXPECT_FALSE(source->flags(source->index(0, 0)) & Qt::ItemIsDragEnabled);
    EXPECT_EQ(source->rowCount(), 3);
}

TEST(DeselectAllWithUndo, DeselectsAndUndoAndRedoDeselectAgain)
{
    QTableView table;
    QStandardItemModel model(3, 1);
    table.setModel(&model);
    const auto selectRow = [&] { table.selectionModel()->select(model.index(1, 0), QItemSelectionModel::Select); };

    selectRow();
    deselectAllWithUndo(&table, nullptr);
    EXPECT_FALSE(table.selectionModel()->hasSelection());

    UndoManager undo;
    undo.setGroupsByEvent(false);
    selectRow();
    deselectAllWithUndo(&table, &undo);
    EXPECT_FALSE(table.selectionModel()->hasSelection());
    selectRow();
    undo.undo();
    EXPECT_FALSE(table.selectionModel()->hasSelection());
    EXPECT_TRUE(undo.canRedo());
    selectRow();
    undo.redo();
    EXPECT_FALSE(table.selectionModel()->hasSelection());
    EXPECT_TRUE(undo.canUndo());
}
