/*
 * Watches the view's viewport: a resize lays the columns out again, and a paint re-watches the
 * model if the view has a new one, measures the rows on screen, and lays out when a column grew or
 * the width changed. Model signals either forget every width (on a reset, or when columns are
 * added or removed) or only mark the shown rows for measuring again. m_settingSizes is set around
 * layOutColumns' own resizes, so the sectionResized handler records only the user's resizes, and
 * layout then leaves those columns alone.
 */
#include "TableColumnFitter.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListView>
#include <QScrollBar>
#include <QTableView>
#include <QTreeView>

#include <algorithm>

namespace quorvel {

namespace {

// A text column gives way down to its title, but never below this many average characters of what it shows
// (when it shows that much).
constexpr int kYieldingCharacters = 16;
// The places of a file dialog take at most this share of its width.
constexpr double kPlacesShare = 0.3;

} // namespace

TableColumnFitter* TableColumnFitter::install(QTableView* table, std::set<int> yieldingColumns)
{
    return new TableColumnFitter(table, table->horizontalHeader(), std::move(yieldingColumns));
}

TableColumnFitter* TableColumnFitter::install(QTreeView* tree, std::set<int> yieldingColumns)
{
    return new TableColumnFitter(tree, tree->header(), std::move(yieldingColumns));
}

void TableColumnFitter::installOnFileDialog(QFileDialog* dialog)
{
    // The widgets of Qt's own dialog, by the names it gives them.
    if (auto* files = dialog->findChild<QTreeView*>(QStringLiteral("treeView")))
        install(files, {files->treePosition()});
    if (auto* places = dialog->findChild<QListView*>(QStringLiteral("sidebar"))) {
        // Wanted width is the widest place name plus both frame edges plus a vertical scroll bar,
        // capped at 30% of the dialog's width at this moment: with a 600-pixel dialog and 250
        // wanted, the minimum becomes 180.
        const int wanted =
            places->sizeHintForColumn(0) + 2 * places->frameWidth() + places->verticalScrollBar()->sizeHint().width();
        places->setMinimumWidth(std::min(wanted, static_cast<int>(dialog->width() * kPlacesShare)));
    }
}

TableColumnFitter::TableColumnFitter(QAbstractItemView* view, QHeaderView* header, std::set<int> yieldingColumns)
    : QObject(view), m_view(view), m_header(header), m_yieldingColumns(std::move(yieldingColumns))
{
    // A stretching last section would be resized by the header behind the fitter's back;
    // Interactive keeps the sections draggable so the user can still size them.
    m_header->setStretchLastSection(false);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    // This also fires for the fitter's own resizeSection calls, and m_settingSizes tells those
    // apart. A column once recorded stays user-sized for the fitter's lifetime, since nothing
    // clears the set.
    connect(m_header, &QHeaderView::sectionResized, this, [this](int logical, int, int) {
        if (!m_settingSizes)
            m_userSizedColumns.insert(logical);
    });
    m_viewport = view->viewport();
    m_viewport->installEventFilter(this);
    watchModel();
}

void TableColumnFitter::watchModel()
{
    for (const auto& connection : m_modelConnections)
        disconnect(connection);
    m_modelConnections.clear();
    forgetWidths();
    m_model = m_view->model();
    const QAbstractItemModel* model = m_model;
    if (!model)
        return;
    const auto forget = [this] { forgetWidths(); };
    const auto remeasure = [this] { invalidateShownRows(); };
    // Changes to the set of columns shift column indexes, so every width is forgotten; row and
    // data changes only mark the shown rows for measuring, and keep the widths measured so far.
    m_modelConnections = {
        connect(model, &QAbstractItemModel::modelReset, this, forget),
        connect(model, &QAbstractItemModel::columnsInserted, this, forget),
        connect(model, &QAbstractItemModel::columnsRemoved, this, forget),
        connect(model, &QAbstractItemModel::headerDataChanged, this, remeasure),
        connect(model, &QAbstractItemModel::layoutChanged, this, remeasure),
        connect(model, &QAbstractItemModel::rowsInserted, this, remeasure),
        connect(model, &QAbstractItemModel::rowsRemoved, this, remeasure),
        connect(model, &QAbstractItemModel::rowsMoved, this, remeasure),
        connect(model, &QAbstractItemModel::dataChanged, this, remeasure),
    };
}

void TableColumnFitter::forgetWidths()
{
    m_contentWidths.clear();
    invalidateShownRows();
    // -1 matches no viewport width, so the next paint lays out even when measuring finds nothing,
    // which lets columns shrink back after a reset.
    m_laidOutWidth = -1;
}

bool TableColumnFitter::eventFilter(QObject* watched, QEvent* event)
{
    // Only paints and resizes matter; other events come too while the view is being destroyed.
    const QEvent::Type type = event->type();
    if ((type != QEvent::Paint && type != QEvent::Resize) || watched != m_viewport || !m_view)
        return QObject::eventFilter(watched, event);
    if (type == QEvent::Resize) {
        layOutColumns();
        return QObject::eventFilter(watched, event);
    }
    // Before the cells are drawn, so that they are drawn at the widths they need.
    if (m_view->model() != m_model)
        watchModel();
    const bool grew = measureShownRows();
    if (grew || m_laidOutWidth != m_viewport->width()) {
        layOutColumns();
        // What the viewport kept from before (a scroll moves pixels) was drawn at the old widths.
        if (grew)
            m_viewport->update();
    }
    return QObject::eventFilter(watched, event);
}

void TableColumnFitter::fit()
{
    if (!m_view)
        return;
    measureShownRows();
    layOutColumns();
}

std::pair<int, int> TableColumnFitter::shownRows() const
{
    const QAbstractItemModel* model = m_view->model();
    const int rows = model ? model->rowCount(m_view->rootIndex()) : 0;
    if (rows == 0)
        return {-1, -1};
    const int bottom = std::max(0, m_view->viewport()->height() - 1);
    if (const auto* table = qobject_cast<const QTableView*>(m_view)) {
        const int first = table->rowAt(0);
        if (first < 0)
            return {-1, -1};
        const int last = table->rowAt(bottom);
        // rowAt gives -1 below the last row when the rows do not fill the viewport: five 20-pixel
        // rows in a 300-pixel viewport give {0, 4}.
        return {first, last < 0 ? rows - 1 : last};
    }
    // A flat tree: its rows are the root's children.
    const int x = std::max(0, m_header->sectionViewportPosition(m_header->logicalIndexAt(0))) + 1;
    const QModelIndex first = m_view->indexAt(QPoint(x, 0));
    if (!first.isValid())
        return {-1, -1};
    const QModelIndex last = m_view->indexAt(QPoint(x, bottom));
    return {first.row(), last.isValid() ? last.row() : rows - 1};
}

int TableColumnFitter::cellWidth(int row, int column) const
{
    const QModelIndex index = m_view->model()->index(row, column, m_view->rootIndex());
    // This is the delegate's size hint. A cell's index widget counts when it is wider, a grid line
    // adds one pixel, and the tree's decoration column adds the indentation.
    int width = m_view->sizeHintForIndex(index).width();
    if (const QWidget* widget = m_view->indexWidget(index))
        width = std::max(width, widget->sizeHint().width());
    if (const auto* table = qobject_cast<const QTableView*>(m_view); table && table->showGrid())
        ++width;
    if (const auto* tree = qobject_cast<const QTreeView*>(m_view);
        tree && tree->rootIsDecorated() && column == tree->treePosition())
        width += tree->indentation();
    return width;
}

bool TableColumnFitter::measureShownRows()
{
    const auto rows = shownRows();
    const int columns = m_header->count();
    // A different column count makes the old per-column widths meaningless, so they restart at
    // zero and the rows are measured again.
    if (static_cast<int>(m_contentWidths.size()) != columns) {
        m_contentWidths.assign(static_cast<size_t>(columns), 0);
        m_measuredRows = {-1, -1};
    }
    if (rows == m_measuredRows)
        return false;
    // The rows are recorded even when none show, so an empty view is not examined again on every
    // paint.
    m_measuredRows = rows;
    if (rows.first < 0)
        return false;
    bool grew = false;
    for (int column = 0; column < columns; ++column) {
        if (m_header->isSectionHidden(column))
            continue;
        // Starting from the stored width means widths only grow: a stored 80 with cells of 60 and
        // 95 becomes 95 and reports growth.
        int widest = m_contentWidths[static_cast<size_t>(column)];
        for (int row = rows.first; row <= rows.second; ++row)
            widest = std::max(widest, cellWidth(row, column));
        if (widest > m_contentWidths[static_cast<size_t>(column)]) {
            m_contentWidths[static_cast<size_t>(column)] = widest;
            grew = true;
        }
    }
    return grew;
}

void TableColumnFitter::layOutColumns()
{
    if (!m_view)
        return;
    const int columns = m_header->count();
    if (static_cast<int>(m_contentWidths.size()) != columns)
        m_contentWidths.assign(static_cast<size_t>(columns), 0);
    const int available = m_view->viewport()->width();
    const int textFloor = QFontMetrics(m_view->font()).averageCharWidth() * kYieldingCharacters;

    struct Yielding {
        int column;
        int wanted;
        int least;
    };
    std::vector<int> widths(static_cast<size_t>(columns), -1);
    std::vector<Yielding> yielding;
    int fixed = 0;
    int lastShown = -1;
    for (int column = 0; column < columns; ++column) {
        if (m_header->isSectionHidden(column))
            continue;
        lastShown = column;
        if (m_userSizedColumns.count(column)) {
            fixed += m_header->sectionSize(column);
            continue;
        }
        const int title = m_header->sectionSizeHint(column);
        const int wanted = std::max(title, m_contentWidths[static_cast<size_t>(column)]);
        if (m_yieldingColumns.count(column)) {
            // least is the title width, raised toward the text floor when the content wants that
            // much: title 40, wanted 300 and floor 112 give 112, while wanted 80 gives 80.
            yielding.push_back({column, wanted, std::max(title, std::min(wanted, textFloor))});
            continue;
        }
        widths[static_cast<size_t>(column)] = wanted;
        fixed += wanted;
    }

    // Clamped so that fixed columns wider than the viewport leave the yielding columns 0 room
    // rather than a negative amount.
    int room = std::max(0, available - fixed);
    int wantedByText = 0;
    for (const Yielding& text : yielding)
        wantedByText += text.wanted;
    if (wantedByText <= room) {
        // Every column as wide as it wants; what is left goes to the text columns, else to the last column.
        int extra = room - wantedByText;
        for (size_t i = 0; i < yielding.size(); ++i) {
            // The extra is split evenly, with the remainder going to the later columns: 10 pixels
            // over three columns give 3, 3 and 4.
            const int share = extra / static_cast<int>(yielding.size() - i);
            widths[static_cast<size_t>(yielding[i].column)] = yielding[i].wanted + share;
            extra -= share;
        }
        if (yielding.empty() && lastShown >= 0 && !m_userSizedColumns.count(lastShown) && extra > 0)
            widths[static_cast<size_t>(lastShown)] += extra;
    } else {
        // The text columns share the room, the narrowest wants first, none below its least width.
        std::sort(yielding.begin(), yielding.end(),
                  [](const Yielding& a, const Yielding& b) { return a.wanted < b.wanted; });
        for (size_t i = 0; i < yielding.size(); ++i) {
            // Each column takes at most an even share of what is left, so narrow columns leave
            // room to wider ones: room 300 with wants of 100 and 400 gives 100, then 200. When the
            // least widths exceed the room, the columns overflow the viewport.
            const int share = room / static_cast<int>(yielding.size() - i);
            const int width = std::max(yielding[i].least, std::min(yielding[i].wanted, share));
            widths[static_cast<size_t>(yielding[i].column)] = width;
            room = std::max(0, room - width);
        }
    }

    // Guards the sectionResized handler so these resizes are not taken for the user's; sections
    // already at their width are not touched.
    m_settingSizes = true;
    for (int column = 0; column < columns; ++column) {
        const int width = widths[static_cast<size_t>(column)];
        if (width >= 0 && m_header->sectionSize(column) != width)
            m_header->resizeSection(column, width);
    }
    m_settingSizes = false;
    m_laidOutWidth = available;
}

} // namespace quorvel
