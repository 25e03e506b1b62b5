/*
 * Tests the forwarding diffable data source, which installs itself as a table's model, takes
 * snapshots of identified items in sections and turns each applied snapshot into row removals,
 * insertions, moves and reloads rather than a reset, unless asked for a reset. Drag and drop goes
 * to the controller given at construction; once that object is destroyed, the source reports none
 * and falls back to refusing drops and offering no drag data. Selections and persistent indexes
 * follow their items across an apply. The last test covers deselectAllWithUndo, with and without
 * an undo manager.
 */
#include "TableSelection.h"
#include "TableViewForwardingDiffableDataSource.h"
#include "UndoManager.h"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

using namespace quorvel;

namespace {

using DataSource = TableViewForwardingDiffableDataSource<int, QString>;

// Every test uses one section, with identifier 0, holding the given items in the given order.
DataSource::Snapshot snapshotOf(const std::vector<QString>& items)
{
    DataSource::Snapshot snapshot;
    snapshot.appendSections({0});
    snapshot.appendItems(items);
    return snapshot;
}

// The display text is the item followed by its column, so item "b" in column 0 reads "b0"; every
// other role gives an empty value.
QVariant cell(int column, const QString& item, int role)
{
    return role == Qt::DisplayRole ? QVariant(item + QString::number(column)) : QVariant();
}

// A view controller that only accepts drops.
class AcceptingController : public QObject, public TableDragAndDropSource {
public:
    // Counts the drops forwarded here, so the test can tell that dropMimeData reached this
    // controller.
    int accepted = 0;
    // Only acceptDrop is overridden, so validation and row writing keep the defaults that the drop
    // test checks.
    bool acceptDrop(const QMimeData*, int, DropOperation) override
    {
        ++accepted;
        return true;
    }
};

// A view controller that lets every row be dragged.
class DraggingController : public QObject, public TableDragAndDropSource {
public:
    // Each row's data carries its row number under a custom type, so the test can tell which rows
    // were written and in what order.
    std::unique_ptr<QMimeData> pasteboardWriterForRow(int row) override
    {
        auto data = std::make_unique<QMimeData>();
        data->setData("application/x-row", QByteArray::number(row));
        return data;
    }
};

// Reads the identifiers back in row order; it dereferences each identifier, so every row must have
// one.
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
    // Constructing the source with the table makes it the table's model, which the next line
    // checks.
    auto* source = new DataSource(&table, nullptr, {"symbol"}, cell);
    EXPECT_EQ(table.model(), source);
    source->apply(snapshotOf({"a", "b", "c", "d"}));
    EXPECT_EQ(source->data(source->index(1, 0)).toString(), "b0");

    // Selecting "d" at row 3 before the diff lets the test check that the selection follows the
    // item.
    table.selectionModel()->select(source->index(3, 0), QItemSelectionModel::Select);
    QSignalSpy removed(source, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(source, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(source, &QAbstractItemModel::modelReset);
    QSignalSpy changed(source, &QAbstractItemModel::dataChanged);
    // From a,b,c,d to d,x,a,c: b goes, x comes, d moves from row 3 to row 0, and c is reloaded, so
    // the test expects one removal, one insertion, no reset, and one data change.
    auto next = snapshotOf({"d", "x", "a", "c"});
    next.reloadItems({"c"});
    source->apply(next);

    EXPECT_EQ(rows(*source), (std::vector<QString>{"d", "x", "a", "c"}));
    EXPECT_EQ(removed.count(), 1);  // b
    EXPECT_EQ(inserted.count(), 1); // x
    EXPECT_EQ(reset.count(), 0);
    ASSERT_EQ(changed.count(), 1);
    // The first argument of dataChanged is the top-left index, and c ends at row 3.
    EXPECT_EQ(changed.at(0).at(0).toModelIndex().row(), 3);
    // The selected item moved with its row.
    const auto selected = table.selectionModel()->selectedIndexes();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected.first().row(), 0);

    // Passing false makes the apply a model reset, as the reset count shows, instead of a
    // row-by-row change.
    source->apply(snapshotOf({"c", "d"}), false);
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(rows(*source), (std::vector<QString>{"c", "d"}));
}

// Seeded random runs of snapshots, each a few insertions, removals and moves away from the one before (now and
// then a shuffle of a stretch, or of everything): every applied snapshot leaves exactly its rows, announces the
// removal of exactly the rows that went and the insertion of exactly those that came, and keeps every persistent
// index on its item (or invalid, when the item went).
TEST(TableViewForwardingDiffableDataSource, RandomSnapshotsLeaveTheirRowsAndKeepIndexesOnTheirItems)
{
    // Eight fixed seeds keep every run repeatable, and a failure names its seed and step through
    // the traces.
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        const auto below = [&](std::size_t bound) {
            // Returns a value from 0 to bound - 1; bound 0 gives 0, so that no distribution with
            // an upper limit of bound - 1 is ever built for an empty range.
            return bound == 0 ? std::size_t{0} : std::uniform_int_distribution<std::size_t>(0, bound - 1)(random);
        };
        QTableView table;
        auto* source = new DataSource(&table, nullptr, {"symbol"}, cell);
        // With fatal reporting, the tester checks the model's own consistency on every signal that
        // apply emits.
        QAbstractItemModelTester tester(source, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Each insertion takes a fresh number, so an item never appears twice, and every item can
        // be told apart by identity.
        int made = 0;
        std::vector<QString> shown;
        for (int step = 0; step < 60; ++step) {
            std::vector<QString> next = shown;
            const std::size_t edits = 1 + below(4);
            for (std::size_t e = 0; e < edits; ++e) {
                // Kinds 0 to 3 insert (as does any edit on an empty list), 4 to 6 remove, 7 and 8
                // move one item, and 9 shuffles a stretch.
                const std::size_t kind = below(10);
                if (kind < 4 || next.empty()) {
                    next.insert(next.begin() + static_cast<std::ptrdiff_t>(below(next.size() + 1)),
                                QString::number(made++));
                } else if (kind < 7) {
                    next.erase(next.begin() + static_cast<std::ptrdiff_t>(below(next.size())));
                } else if (kind < 9) {
                    // The item is copied before it is erased; because items are unique, find
                    // locates the one place it occupied.
                    const QString moved = next[below(next.size())];
                    next.erase(std::find(next.begin(), next.end(), moved));
                    next.insert(next.begin() + static_cast<std::ptrdiff_t>(below(next.size() + 1)), moved);
                } else {
                    const std::size_t from = below(next.size());
                    // A quarter of the time the shuffle runs to the end; otherwise it ends at a
                    // random point from `from` to the size. With size 10 and from 3, `to` falls
                    // between 3 and 10.
                    const std::size_t to = below(4) == 0 ? next.size() : from + below(next.size() - from + 1);
                    std::shuffle(next.begin() + static_cast<std::ptrdiff_t>(from),
                                 next.begin() + static_cast<std::ptrdiff_t>(to), random);
                }
            }
            SCOPED_TRACE(step);
            // The indexes are taken before the apply, one per row; since the rows equal `shown` at
            // this point, indexes[k] belongs to shown[k].
            std::vector<QPersistentModelIndex> indexes;
            for (int row = 0; row < source->rowCount(); ++row)
                indexes.emplace_back(source->index(row, 0));
            QSignalSpy removed(source, &QAbstractItemModel::rowsRemoved);
            QSignalSpy inserted(source, &QAbstractItemModel::rowsInserted);
            source->apply(snapshotOf(next));

            ASSERT_EQ(rows(*source), next);
            // Counts the items of `from` that are missing in `in`. A moved item is in both lists
            // and so counts for neither removals nor insertions.
            const auto countMissing = [](const std::vector<QString>& from, const std::vector<QString>& in) {
                return std::count_if(from.begin(), from.end(), [&](const QString& item) {
                    return std::find(in.begin(), in.end(), item) == in.end();
                });
            };
            EXPECT_EQ(removed.count(), countMissing(shown, next));
            EXPECT_EQ(inserted.count(), countMissing(next, shown));
            for (std::size_t k = 0; k < indexes.size(); ++k) {
                const auto row = std::find(next.begin(), next.end(), shown[k]) - next.begin();
                // An item absent from `next` leaves find at the end, and its persistent index must
                // then be invalid.
                if (row == static_cast<std::ptrdiff_t>(next.size()))
                    EXPECT_FALSE(indexes[k].isValid()) << shown[k].toStdString();
                else
                    EXPECT_EQ(indexes[k].row(), row) << shown[k].toStdString();
            }
            // The run stops at the first failing step, so that later steps are not built on a
            // state that is already wrong.
            if (::testing::Test::HasFailure())
                return;
            shown = next;
        }
    }
}

TEST(TableViewForwardingDiffableDataSource, DragAndDropGoToThePreviousDataSourceOrGetDefaults)
{
    QTableView table;
    auto accepting = std::make_unique<AcceptingController>();
    // The accepting controller is the previous data source that drops are forwarded to.
    auto* source = new DataSource(&table, accepting.get(), {"symbol"}, cell);
    source->apply(snapshotOf({"a", "b"}));
    QMimeData data;

    // Only the drop is implemented: validation still refuses by default.
    EXPECT_EQ(source->validateDrop(&data, 1, TableDragAndDropSource::DropOperation::above), Qt::IgnoreAction);
    EXPECT_FALSE(source->canDropMimeData(&data, Qt::MoveAction, 1, 0, QModelIndex()));
    // The drop is forwarded even though validation refused it, and it counts one acceptance.
    EXPECT_TRUE(source->dropMimeData(&data, Qt::MoveAction, 1, 0, QModelIndex()));
    EXPECT_EQ(accepting->accepted, 1);
    // The controller writes no rows, so there is no drag data.
    EXPECT_EQ(source->mimeData({source->index(0, 0)}), nullptr);

    // Once the controller is destroyed, the source reports none and refuses drops, but it keeps
    // its rows.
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
    // A placeholder model is installed first, to show that constructing the source replaces
    // whatever model the table already had.
    table.setModel(&placeholder);
    auto* source = new DataSource(&table, dragging.get(), {"symbol", "name"}, cell);
    source->apply(snapshotOf({"a", "b", "c"}));

    // The indexes cover rows 2, 0 and 2 across two columns; the result holds one item per distinct
    // row, in ascending order, so row 0 comes before row 2.
    std::unique_ptr<QMimeData> data(source->mimeData({source->index(2, 0), source->index(0, 1), source->index(2, 1)}));
    auto* rowsData = dynamic_cast<TableRowsMimeData*>(data.get());
    ASSERT_TRUE(rowsData);
    ASSERT_EQ(rowsData->items().size(), 2u);
    EXPECT_EQ(rowsData->items()[0]->data("application/x-row"), "0");
    EXPECT_EQ(rowsData->items()[1]->data("application/x-row"), "2");
    // Rows are drag-enabled only while a controller that writes rows is present, as the check
    // after its destruction shows.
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
    // With no undo manager, the call still deselects.
    deselectAllWithUndo(&table, nullptr);
    EXPECT_FALSE(table.selectionModel()->hasSelection());

    UndoManager undo;
    undo.setGroupsByEvent(false);
    selectRow();
    deselectAllWithUndo(&table, &undo);
    EXPECT_FALSE(table.selectionModel()->hasSelection());
    // The row is selected again by hand before the undo, so the check shows that undoing the
    // deselection deselects again rather than restoring the selection; the redo is checked the
    // same way.
    selectRow();
    undo.undo();
    EXPECT_FALSE(table.selectionModel()->hasSelection());
    EXPECT_TRUE(undo.canRedo());
    selectRow();
    undo.redo();
    EXPECT_FALSE(table.selectionModel()->hasSelection());
    EXPECT_TRUE(undo.canUndo());
}
