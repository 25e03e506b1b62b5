/*
 * Builds the two source tables. Their rows are index-widget cells filled from the document model
 * and kept in step through the table models' reset, insert and dataChanged signals. Cells are
 * restyled whenever focus or selection changes. Only the watchlist table can be reordered by
 * dragging: startDrag packs the sorted selected rows into MIME data, and dropRowAt turns the
 * pointer into a gap index between rows. validateRowMoveDrop refuses gaps that would leave the
 * rows in place, and dropEvent hands the move to the controller's acceptWatchlistDrop.
 */
#include "MasterSourceViewController.h"

#include "EquitySourceTableCellView.h"
#include "MasterSourceTableModel.h"
#include "PortfolioSourceTableCellView.h"

#include <QDataStream>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QMouseEvent>

#include <algorithm>

namespace quorvel {

namespace {

// Minimum row height in pixels; the constructor uses the larger of this and the equity cell's
// preferred height for the font.
constexpr int kRowHeight = 54;

// Serializes row indexes with QDataStream; decodeRows reads them back from the same format.
QByteArray encodeRows(const QList<int>& rows)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << rows;
    return bytes;
}

QList<int> decodeRows(const QMimeData* mimeData)
{
    QList<int> rows;
    // Missing data, a foreign format or a stream error all give an empty list, which
    // validateRowMoveDrop refuses.
    if (!mimeData || !mimeData->hasFormat(MasterSourceViewController::watchlistEquityIndexPasteboardType()))
        return rows;
    QDataStream stream(mimeData->data(MasterSourceViewController::watchlistEquityIndexPasteboardType()));
    stream >> rows;
    if (stream.status() != QDataStream::Ok)
        return {};
    return rows;
}

} // namespace

// proposedRow is a gap index, from 0 for above the first row up to rowCount for below the last. A
// gap directly above or below any dragged row would leave that row in place and is refused. For a
// dragged row 2, gaps 2 and 3 are refused and gap 0 is allowed. No gap (the pointer is mid-row) or
// no dragged rows also means refusal.
bool MasterSourceViewController::validateRowMoveDrop(const QList<int>& draggedRows, std::optional<int> proposedRow)
{
    if (!proposedRow || draggedRows.isEmpty())
        return false;
    return std::none_of(draggedRows.begin(), draggedRows.end(),
                        [&](int row) { return row == *proposedRow || row == *proposedRow - 1; });
}

const QString& MasterSourceViewController::watchlistEquityIndexPasteboardType()
{
    // A function-local static, so the returned reference stays valid and drag and drop use one
    // format key.
    static const QString type = QStringLiteral("vemtar.Quorvel.WatchlistEquityIndex");
    return type;
}

MasterSourceViewController::SourceTableView::SourceTableView(MasterSourceViewController& controller,
                                                             bool keepsSelectionOnEmptyClick)
    : QTableView(&controller), m_controller(controller), m_keepsSelectionOnEmptyClick(keepsSelectionOnEmptyClick)
{
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    // Fixed-size rows keep every index-widget cell at the same height.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(std::max(kRowHeight, EquitySourceTableCellView::preferredHeight(font())));
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QList<int> MasterSourceViewController::SourceTableView::selectedRows() const
{
    QList<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows << index.row();
    // Ascending order, whatever order the rows were clicked in.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void MasterSourceViewController::SourceTableView::selectRow(int row, bool extending)
{
    if (!selectionModel())
        return;
    // Extending adds the row to the selection; otherwise the row replaces it.
    const auto flags =
        (extending ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows;
    selectionModel()->select(model()->index(row, 0), flags);
    // NoUpdate moves the current index to the row without touching the selection just made.
    selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::NoUpdate);
}

void MasterSourceViewController::SourceTableView::mousePressEvent(QMouseEvent* event)
{
    // On tables made to keep their selection, a click below the rows only takes focus and never
    // reaches QTableView, so the selection stays.
    if (m_keepsSelectionOnEmptyClick && !indexAt(event->position().toPoint()).isValid()) {
        setFocus(Qt::MouseFocusReason);
        return;
    }
    QTableView::mousePressEvent(event);
}

void MasterSourceViewController::SourceTableView::selectionChanged(const QItemSelection& selected,
                                                                   const QItemSelection& deselected)
{
    // The controller updates the detail object and buttons first, then cell emphasis, which
    // depends on the new selection.
    QTableView::selectionChanged(selected, deselected);
    m_controller.tableViewSelectionDidChange(this);
    m_controller.updateCellBackgroundStyles();
}

void MasterSourceViewController::SourceTableView::startDrag(Qt::DropActions)
{
    const QList<int> rows = selectedRows();
    // Only the watchlist table starts drags; the portfolio table can't be reordered.
    if (rows.isEmpty() || this != m_controller.m_equitiesTableView)
        return;
    auto* mimeData = new QMimeData;
    mimeData->setData(watchlistEquityIndexPasteboardType(), encodeRows(rows));
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeData);
    drag->exec(Qt::MoveAction);
}

std::optional<int> MasterSourceViewController::SourceTableView::dropRowAt(const QPoint& point) const
{
    const QModelIndex index = indexAt(point);
    // Outside every row, such as below the last one, the gap is the end of the list.
    if (!index.isValid())
        return model()->rowCount();
    const QRect rect = visualRect(index);
    // The top and bottom quarters of a row choose the gap above or below it. For a 54-pixel row at
    // top 162, the margin is 13 and the bottom is 215. A y below 175 gives the row, a y from 202
    // gives the row plus one, and a y between gives no gap.
    const int margin = rect.height() / 4;
    if (point.y() < rect.top() + margin)
        return index.row();
    if (point.y() >= rect.bottom() - margin)
        return index.row() + 1;
    return std::nullopt;
}

void MasterSourceViewController::SourceTableView::dragMoveEvent(QDragMoveEvent* event)
{
    // Only drags started in this same watchlist table, over a valid gap, are accepted; anything
    // else shows as not droppable.
    const bool valid = this == m_controller.m_equitiesTableView && event->source() == this &&
                       validateRowMoveDrop(decodeRows(event->mimeData()), dropRowAt(event->position().toPoint()));
    if (valid)
        event->acceptProposedAction();
    else
        event->ignore();
}

void MasterSourceViewController::SourceTableView::dropEvent(QDropEvent* event)
{
    const QList<int> rows = decodeRows(event->mimeData());
    const auto row = dropRowAt(event->position().toPoint());
    // The same checks as in dragMoveEvent, repeated at the actual drop point.
    if (this != m_controller.m_equitiesTableView || event->source() != this || !validateRowMoveDrop(rows, row)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // The rows are moved here; the view must not remove the dragged rows once more.
    m_controller.acceptWatchlistDrop(rows, *row);
    event->setDropAction(Qt::IgnoreAction);
}

void MasterSourceViewController::SourceTableView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    // Emphasis depends on focus, so gaining or losing it restyles the cells.
    m_controller.updateCellBackgroundStyles();
}

void MasterSourceViewController::SourceTableView::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    m_controller.updateCellBackgroundStyles();
}

void MasterSourceViewController::connectTableModel(SourceTableView* table, TableModel* tableModel)
{
    // A reset rebuilds cells for every row; with no rows last is -1 and no cell is made.
    connect(tableModel, &QAbstractItemModel::modelReset, this,
            [this, table, tableModel] { installCells(table, 0, tableModel->rowCount() - 1); });
    connect(tableModel, &QAbstractItemModel::rowsInserted, this,
            [this, table](const QModelIndex&, int first, int last) { installCells(table, first, last); });
    // Changed rows keep their widgets and only take their objects again.
    connect(tableModel, &QAbstractItemModel::dataChanged, this,
            [this, table](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                reloadCells(table, topLeft.row(), bottomRight.row());
            });
}

void MasterSourceViewController::installCells(SourceTableView* table, int first, int last)
{
    const auto model = documentModel();
    const bool isWatchlist = table == m_equitiesTableView;
    // setIndexWidget hands each new cell to the view, replacing any cell the row had. A row past
    // the model's list gets an empty cell.
    for (int row = first; row <= last; ++row) {
        QWidget* cell = nullptr;
        if (isWatchlist) {
            auto* equityCell = new EquitySourceTableCellView;
            if (model && row < static_cast<int>(model->watchlistEquities.size()))
                equityCell->setObjectValue(model->watchlistEquities[static_cast<size_t>(row)]);
            cell = equityCell;
        } else {
            auto* portfolioCell = new PortfolioSourceTableCellView;
            if (model && row < static_cast<int>(model->portfolios.size()))
                portfolioCell->setObjectValue(model->portfolios[static_cast<size_t>(row)]);
            cell = portfolioCell;
        }
        table->setIndexWidget(table->model()->index(row, 0), cell);
    }
    updateCellBackgroundStyles();
}

void MasterSourceViewController::reloadCells(SourceTableView* table, int first, int last)
{
    const auto model = documentModel();
    const bool isWatchlist = table == m_equitiesTableView;
    // Without a model nothing is touched. A cell of the wrong kind for its table, or a row past
    // the list, is left as it is.
    for (int row = first; model && row <= last; ++row) {
        QWidget* cell = table->indexWidget(table->model()->index(row, 0));
        if (auto* equityCell = dynamic_cast<EquitySourceTableCellView*>(cell);
            equityCell && isWatchlist && row < static_cast<int>(model->watchlistEquities.size()))
            equityCell->setObjectValue(model->watchlistEquities[static_cast<size_t>(row)]);
        if (auto* portfolioCell = dynamic_cast<PortfolioSourceTableCellView*>(cell);
            portfolioCell && !isWatchlist && row < static_cast<int>(model->portfolios.size()))
            portfolioCell->setObjectValue(model->portfolios[static_cast<size_t>(row)]);
    }
}

void MasterSourceViewController::updateCellBackgroundStyles()
{
    for (SourceTableView* table : {m_equitiesTableView, m_portfoliosTableView}) {
        if (!table || !table->model()) // still being made
            continue;
        const bool focused = table->hasFocus();
        const QList<int> selected = table->selectedRows();
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            // Emphasis needs both focus and selection: a selected row 1 in an unfocused portfolio
            // table is drawn normal.
            const bool emphasized = focused && selected.contains(row);
            QWidget* cell = table->indexWidget(table->model()->index(row, 0));
            if (auto* equityCell = dynamic_cast<EquitySourceTableCellView*>(cell)) {
                const auto style = emphasized ? EquitySourceTableCellView::BackgroundStyle::emphasized
                                              : EquitySourceTableCellView::BackgroundStyle::normal;
                // The style is set only when it changes, so cells that already match aren't
                // touched.
                if (equityCell->backgroundStyle() != style)
                    equityCell->setBackgroundStyle(style);
            } else if (auto* portfolioCell = dynamic_cast<PortfolioSourceTableCellView*>(cell)) {
                const auto style = emphasized ? PortfolioSourceTableCellView::BackgroundStyle::emphasized
                                              : PortfolioSourceTableCellView::BackgroundStyle::normal;
                if (portfolioCell->backgroundStyle() != style)
                    portfolioCell->setBackgroundStyle(style);
            }
        }
    }
}

} // namespace quorvel
