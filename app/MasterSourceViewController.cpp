#include "MasterSourceViewController.h"

#include "Dispatch.h"
#include "EquityComboBox.h"
#include "EquityComboBoxDataSource.h"
#include "PortfolioDidChange.h"
#include "PortfolioEquitiesDidRefresh.h"
#include "PortfolioManager.h"
#include "EquitySourceTableCellView.h"
#include "PortfolioSourceTableCellView.h"
#include "TableSelection.h"
#include "UndoManager.h"
#include "WatchlistEquitiesDidRefresh.h"

#include <QAbstractTableModel>
#include <QDataStream>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <climits>
#include <set>

namespace quorvel {

namespace {

constexpr int kRowHeight = 54;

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
    if (!mimeData || !mimeData->hasFormat(MasterSourceViewController::watchlistEquityIndexPasteboardType()))
        return rows;
    QDataStream stream(mimeData->data(MasterSourceViewController::watchlistEquityIndexPasteboardType()));
    stream >> rows;
    if (stream.status() != QDataStream::Ok)
        return {};
    return rows;
}

QToolButton* makeButton(QWidget* parent, const QString& text, const QString& toolTip)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// One column whose rows are the elements of one of the model's lists; the controller announces every
// change of the list through the row operations.
class MasterSourceViewController::TableModel : public QAbstractTableModel {
public:
    explicit TableModel(std::function<int()> rowCount, QObject* parent)
        : QAbstractTableModel(parent), m_rowCount(std::move(rowCount))
    {
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rowCount(); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    void reloadAll(const std::function<void()>& change = {})
    {
        beginResetModel();
        if (change)
            change();
        endResetModel();
    }
    void insert(int row, const std::function<void()>& change)
    {
        beginInsertRows({}, row, row);
        change();
        endInsertRows();
    }
    void remove(int row, const std::function<void()>& change)
    {
        beginRemoveRows({}, row, row);
        change();
        endRemoveRows();
    }
    // Moves row `from` so that it ends up at `to` (indexes of the list after the move).
    void move(int from, int to, const std::function<void()>& change)
    {
        if (from == to) {
            change();
            return;
        }
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        change();
        endMoveRows();
    }
    void reload(int row) { emit dataChanged(index(row, 0), index(row, 0)); }

private:
    std::function<int()> m_rowCount;
};

bool MasterSourceViewController::validateRowMoveDrop(const QList<int>& draggedRows, std::optional<int> proposedRow)
{
    if (!proposedRow || draggedRows.isEmpty())
        return false;
    return std::none_of(draggedRows.begin(), draggedRows.end(),
                        [&](int row) { return row == *proposedRow || row == *proposedRow - 1; });
}

const QString& MasterSourceViewController::watchlistEquityIndexPasteboardType()
{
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
    std::sort(rows.begin(), rows.end());
    return rows;
}

void MasterSourceViewController::SourceTableView::selectRow(int row, bool extending)
{
    if (!selectionModel())
        return;
    const auto flags =
        (extending ? QItemSelectionModel::Select : QItemSelectionModel::ClearAndSelect) | QItemSelectionModel::Rows;
    selectionModel()->select(model()->index(row, 0), flags);
    selectionModel()->setCurrentIndex(model()->index(row, 0), QItemSelectionModel::NoUpdate);
}

void MasterSourceViewController::SourceTableView::mousePressEvent(QMouseEvent* event)
{
    if (m_keepsSelectionOnEmptyClick && !indexAt(event->position().toPoint()).isValid()) {
        setFocus(Qt::MouseFocusReason);
        return;
    }
    QTableView::mousePressEvent(event);
}

void MasterSourceViewController::SourceTableView::selectionChanged(const QItemSelection& selected,
                                                                   const QItemSelection& deselected)
{
    QTableView::selectionChanged(selected, deselected);
    m_controller.tableViewSelectionDidChange(this);
    m_controller.updateCellBackgroundStyles();
}

void MasterSourceViewController::SourceTableView::startDrag(Qt::DropActions)
{
    const QList<int> rows = selectedRows();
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
    if (!index.isValid())
        return model()->rowCount();
    const QRect rect = visualRect(index);
    const int margin = rect.height() / 4;
    if (point.y() < rect.top() + margin)
        return index.row();
    if (point.y() >= rect.bottom() - margin)
        return index.row() + 1;
    return std::nullopt;
}

void MasterSourceViewController::SourceTableView::dragMoveEvent(QDragMoveEvent* event)
{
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

MasterSourceViewController::MasterSourceViewController(QWidget* parent) : QWidget(parent)
{
    m_equitiesTableView = new SourceTableView(*this, false);
    m_portfoliosTableView = new SourceTableView(*this, true);
    m_equitiesModel = new TableModel(
        [this] {
            const auto* list = watchlist();
            return list ? static_cast<int>(list->size()) : 0;
        },
        this);
    m_portfoliosModel = new TableModel(
        [this] {
            const auto model = documentModel();
            return model ? static_cast<int>(model->portfolios.size()) : 0;
        },
        this);
    m_equitiesTableView->setModel(m_equitiesModel);
    m_portfoliosTableView->setModel(m_portfoliosModel);
    m_equitiesTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_portfoliosTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_equitiesTableView->setDragEnabled(true);
    m_equitiesTableView->setAcceptDrops(true);
    m_equitiesTableView->setDropIndicatorShown(true);
    m_equitiesTableView->setDragDropMode(QAbstractItemView::DragDrop);

    // Each row shows a cell that reads its object itself; a reload hands the row's object to it again.
    const auto installCells = [this](SourceTableView* table, bool isWatchlist, int first, int last) {
        const auto model = documentModel();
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
    };
    for (const auto& [table, tableModel, isWatchlist] : {std::tuple{m_equitiesTableView, m_equitiesModel, true},
                                                         std::tuple{m_portfoliosTableView, m_portfoliosModel, false}}) {
        connect(tableModel, &QAbstractItemModel::modelReset, this, [installCells, table, tableModel, isWatchlist] {
            installCells(table, isWatchlist, 0, tableModel->rowCount() - 1);
        });
        connect(tableModel, &QAbstractItemModel::rowsInserted, this,
                [installCells, table, isWatchlist](const QModelIndex&, int first, int last) {
                    installCells(table, isWatchlist, first, last);
                });
        connect(tableModel, &QAbstractItemModel::dataChanged, this,
                [this, table, isWatchlist](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                    const auto model = documentModel();
                    for (int row = topLeft.row(); model && row <= bottomRight.row(); ++row) {
                        QWidget* cell = table->indexWidget(table->model()->index(row, 0));
                        if (auto* equityCell = dynamic_cast<EquitySourceTableCellView*>(cell);
                            equityCell && isWatchlist && row < static_cast<int>(model->watchlistEquities.size()))
                            equityCell->setObjectValue(model->watchlistEquities[static_cast<size_t>(row)]);
                        if (auto* portfolioCell = dynamic_cast<PortfolioSourceTableCellView*>(cell);
                            portfolioCell && !isWatchlist && row < static_cast<int>(model->portfolios.size()))
                            portfolioCell->setObjectValue(model->portfolios[static_cast<size_t>(row)]);
                    }
                });
    }

    m_addWatchlistButton = makeButton(this, QStringLiteral("+"), QStringLiteral("Watch the chosen equity"));
    m_removeWatchlistButton =
        makeButton(this, QStringLiteral("\u2212"), QStringLiteral("Unwatch the selected equities"));
    m_addPortfolioButton = makeButton(this, QStringLiteral("+"), QStringLiteral("Create a portfolio"));
    m_removePortfolioButton =
        makeButton(this, QStringLiteral("\u2212"), QStringLiteral("Delete the selected portfolio"));
    connect(m_addWatchlistButton, &QToolButton::clicked, this, [this] { addRemoveButtonAction(m_addWatchlistButton); });
    connect(m_removeWatchlistButton, &QToolButton::clicked, this,
            [this] { addRemoveButtonAction(m_removeWatchlistButton); });
    connect(m_addPortfolioButton, &QToolButton::clicked, this, [this] {
        if (addPortfolioAction)
            addPortfolioAction();
    });
    connect(m_removePortfolioButton, &QToolButton::clicked, this, [this] {
        if (removePortfolioAction)
            removePortfolioAction();
    });

    const auto section = [this](const QString& title, QWidget* table, QToolButton* add, QToolButton* remove) {
        auto* box = new QWidget(this);
        auto* layout = new QVBoxLayout(box);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(2);
        auto* label = new QLabel(title, box);
        label->setStyleSheet(QStringLiteral("font-weight: 600; padding: 4px 6px 0 6px;"));
        layout->addWidget(label);
        layout->addWidget(table, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(add);
        buttons->addWidget(remove);
        buttons->addStretch(1);
        layout->addLayout(buttons);
        return box;
    };
    m_splitView = new QSplitter(Qt::Vertical, this);
    m_splitView->addWidget(
        section(QStringLiteral("Watchlist"), m_equitiesTableView, m_addWatchlistButton, m_removeWatchlistButton));
    m_splitView->addWidget(
        section(QStringLiteral("Portfolios"), m_portfoliosTableView, m_addPortfolioButton, m_removePortfolioButton));
    m_equityComboBox = new EquityComboBox(this);
    m_equityComboBox->setPlaceholderText(QStringLiteral("Search"));
    m_goButton = new QPushButton(QStringLiteral("Go"), this);
    connect(m_equityComboBox, &EquityComboBox::triggered, this, [this] { equityComboBoxAction(m_equityComboBox); });
    connect(m_goButton, &QPushButton::clicked, this, [this] { equityComboBoxAction(m_equityComboBox); });
    connect(m_equityComboBox, &QComboBox::currentIndexChanged, this, [this] { updateButtons(); });
    auto* searchBox = new QHBoxLayout;
    searchBox->addWidget(m_equityComboBox, 1);
    searchBox->addWidget(m_goButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(searchBox);
    layout->addWidget(m_splitView, 1);

    updateButtons();

    QPointer<MasterSourceViewController> weakSelf(this);
    m_notificationObservers.push_back(WatchlistEquitiesDidRefresh::observe(
        nullptr,
        [weakSelf](const WatchlistEquitiesDidRefresh& refresh) {
            const auto model = weakSelf ? weakSelf->documentModel() : nullptr;
            if (!model)
                return;
            std::vector<int> rows;
            const EquityInfo::Equal equal;
            for (const auto& equity : refresh.equities) {
                const auto& list = model->watchlistEquities;
                const auto found =
                    std::find_if(list.begin(), list.end(), [&](const auto& watched) { return equal(watched, equity); });
                if (found != list.end())
                    rows.push_back(static_cast<int>(found - list.begin()));
            }
            weakSelf->reloadWatchlistRows(rows);
        },
        DispatchQueue::mainQueue()));
    m_notificationObservers.push_back(PortfolioEquitiesDidRefresh::observe(
        nullptr,
        [weakSelf](const PortfolioEquitiesDidRefresh& refresh) {
            const auto& portfolios = refresh.portfolios;
            if (!weakSelf || !weakSelf->documentModel())
                return;
            std::vector<int> rows;
            for (const auto& portfolio : portfolios) {
                if (const int row = weakSelf->portfolioRow(portfolio.get()); row >= 0)
                    rows.push_back(row);
            }
            weakSelf->reloadPortfolioRows(rows);
            // The refresh of a workspace just opened covers its watchlist too: its rows show their prices now
            // rather than at the next watchlist refresh.
            if (const auto model = weakSelf->documentModel(); portfolios == model->portfolios) {
                std::vector<int> watchlistRows(model->watchlistEquities.size());
                std::iota(watchlistRows.begin(), watchlistRows.end(), 0);
                weakSelf->reloadWatchlistRows(watchlistRows);
            }
        },
        DispatchQueue::mainQueue()));
    m_notificationObservers.push_back(PortfolioDidChange::observe(
        nullptr,
        [weakSelf](const PortfolioDidChange& change) {
            if (!change.portfolio || !weakSelf || !weakSelf->documentModel())
                return;
            if (const int row = weakSelf->portfolioRow(change.portfolio.get()); row >= 0)
                weakSelf->reloadPortfolioRows({row});
        },
        DispatchQueue::mainQueue()));
}

MasterSourceViewController::~MasterSourceViewController()
{
    m_notificationObservers.clear();
    // The tables report focus changes to this controller; the last one (when the window closes) must come
    // while it still exists, not from QWidget's destructor.
    for (QWidget* table : {static_cast<QWidget*>(m_equitiesTableView), static_cast<QWidget*>(m_portfoliosTableView)})
        if (table && table->hasFocus())
            table->clearFocus();
}

void MasterSourceViewController::setDocumentModel(std::weak_ptr<WorkspaceDocument::Model> model)
{
    m_documentModel = std::move(model);
    reloadFromDocumentModel();
}

void MasterSourceViewController::reloadFromDocumentModel()
{
    reloadSearchBoxProvider();
    m_portfoliosModel->reloadAll();
    m_equitiesModel->reloadAll();
    currentDetailObjectDidChange();
}

std::vector<std::shared_ptr<EquityInfo>>* MasterSourceViewController::watchlist() const
{
    const auto model = documentModel();
    return model ? &model->watchlistEquities : nullptr;
}

int MasterSourceViewController::portfolioRow(const Portfolio* portfolio) const
{
    const auto model = documentModel();
    if (!model)
        return -1;
    const auto& list = model->portfolios;
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == portfolio; });
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

void MasterSourceViewController::reloadWatchlistRows(const std::vector<int>& rows)
{
    for (const int row : rows)
        m_equitiesModel->reload(row);
}

void MasterSourceViewController::reloadPortfolioRows(const std::vector<int>& rows)
{
    for (const int row : rows)
        m_portfoliosModel->reload(row);
}

void MasterSourceViewController::currentDetailObjectDidChange()
{
    if (m_handler)
        m_handler(m_currentDetailObject);

    const auto model = documentModel();
    const QSignalBlocker blockEquities(m_equitiesTableView->selectionModel());
    const QSignalBlocker blockPortfolios(m_portfoliosTableView->selectionModel());
    const auto selectOnly = [](SourceTableView* table, int row) {
        if (row >= 0)
            table->selectRow(row, false);
        else
            table->clearSelection();
    };
    if (const auto* equity = std::get_if<std::shared_ptr<EquityInfo>>(&m_currentDetailObject)) {
        int row = -1;
        if (model) {
            const auto& list = model->watchlistEquities;
            const auto found = std::find(list.begin(), list.end(), *equity);
            row = found == list.end() ? -1 : static_cast<int>(found - list.begin());
        }
        selectOnly(m_equitiesTableView, row);
        m_portfoliosTableView->clearSelection();
    } else if (const auto* portfolio = std::get_if<std::shared_ptr<Portfolio>>(&m_currentDetailObject)) {
        selectOnly(m_portfoliosTableView, portfolioRow(portfolio->get()));
        m_equitiesTableView->clearSelection();
    }
    // The selection models were silenced; let the views repaint the new selection.
    m_equitiesTableView->viewport()->update();
    m_portfoliosTableView->viewport()->update();
    updateButtons();
}

void MasterSourceViewController::tableViewSelectionDidChange(SourceTableView* tableView)
{
    // The tables report their first selection model while the controller is still being made.
    if (!m_removePortfolioButton)
        return;
    updateButtons();
    if (tableView != m_equitiesTableView && tableView != m_portfoliosTableView)
        return;
    const QList<int> rows = tableView->selectedRows();
    if (rows.size() == 1) {
        const auto model = documentModel();
        if (!model)
            m_currentDetailObject = std::monostate{};
        else if (tableView == m_portfoliosTableView && rows[0] < static_cast<int>(model->portfolios.size()))
            m_currentDetailObject = model->portfolios[static_cast<size_t>(rows[0])];
        else if (tableView == m_equitiesTableView && rows[0] < static_cast<int>(model->watchlistEquities.size()))
            m_currentDetailObject = model->watchlistEquities[static_cast<size_t>(rows[0])];
        currentDetailObjectDidChange();
        return;
    }
    // No row or several: the detail pane keeps showing the last single item.
    if (m_handler)
        m_handler(m_currentDetailObject);
}

void MasterSourceViewController::updateButtons()
{
    m_addWatchlistButton->setEnabled(canWatchSelectedEquity());
    m_removeWatchlistButton->setEnabled(!m_equitiesTableView->selectedRows().isEmpty());
    m_addPortfolioButton->setEnabled(true);
    m_removePortfolioButton->setEnabled(!m_portfoliosTableView->selectedRows().isEmpty());
}

void MasterSourceViewController::insertWatchlistEquity(const std::shared_ptr<EquityInfo>& equity, int index)
{
    auto* list = watchlist();
    if (!list)
        return;
    m_equitiesModel->insert(index, [&] { list->insert(list->begin() + index, equity); });
    m_equitiesTableView->selectRow(index, true);
    if (m_undoManager) {
        QPointer<MasterSourceViewController> weakSelf(this);
        m_undoManager->registerUndo(this, [weakSelf, index] {
            if (weakSelf)
                weakSelf->removeWatchlistEquity(index);
        });
    }
}

void MasterSourceViewController::removeWatchlistEquity(int index)
{
    auto* list = watchlist();
    if (!list)
        return;
    const auto equity = (*list)[static_cast<size_t>(index)];
    m_equitiesModel->remove(index, [&] { list->erase(list->begin() + index); });
    if (m_undoManager) {
        QPointer<MasterSourceViewController> weakSelf(this);
        m_undoManager->registerUndo(this, [weakSelf, equity, index] {
            if (weakSelf)
                weakSelf->insertWatchlistEquity(equity, index);
        });
    }
}

void MasterSourceViewController::moveWatchlistEquity(int from, int to)
{
    auto* list = watchlist();
    if (!list)
        return;
    m_equitiesModel->move(from, to, [&] {
        const auto equity = (*list)[static_cast<size_t>(from)];
        list->erase(list->begin() + from);
        list->insert(list->begin() + to, equity);
    });
    if (m_undoManager) {
        QPointer<MasterSourceViewController> weakSelf(this);
        m_undoManager->registerUndo(this, [weakSelf, from, to] {
            if (weakSelf)
                weakSelf->moveWatchlistEquity(to, from);
        });
    }
}

bool MasterSourceViewController::acceptWatchlistDrop(const QList<int>& draggedRows, int row)
{
    if (!watchlist() || draggedRows.isEmpty())
        return false;
    // Two running offsets keep the later rows' positions right as earlier ones move: rows taken from
    // above the drop row land one after the other just above it, rows from below just under it.
    int sourceOffset = 0;
    int destinationOffset = 0;
    int previousSource = INT_MAX;
    int previousDestination = INT_MAX;
    std::set<int> destinations;
    for (const int dragged : draggedRows) {
        if (previousDestination < dragged) {
            ++sourceOffset;
            ++destinationOffset;
        }
        if (previousSource < dragged) {
            --sourceOffset;
            --destinationOffset;
        }
        const int source = dragged + sourceOffset;
        const int destination = (dragged < row ? row - 1 : row) + destinationOffset;
        moveWatchlistEquity(source, destination);
        destinations.insert(destination);
        previousSource = source;
        previousDestination = destination;
        ++destinationOffset;
    }
    if (m_undoManager) {
        if (destinations.size() == 1)
            m_undoManager->setActionName(
                QStringLiteral("Move “%1”").arg((*watchlist())[static_cast<size_t>(*destinations.begin())]->symbol()));
        else
            m_undoManager->setActionName(QStringLiteral("Move %1 Symbols").arg(destinations.size()));
    }
    return true;
}

void MasterSourceViewController::insertPortfolioRow(int row, const std::function<void()>& change)
{
    m_portfoliosModel->insert(row, change);
}

void MasterSourceViewController::removePortfolioRow(int row, const std::function<void()>& change)
{
    m_portfoliosModel->remove(row, change);
}

void MasterSourceViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!std::holds_alternative<std::monostate>(m_currentDetailObject) && m_handler)
        m_handler(m_currentDetailObject);
}

} // namespace quorvel

namespace quorvel {

void MasterSourceViewController::SourceTableView::focusInEvent(QFocusEvent* event)
{
    QTableView::focusInEvent(event);
    m_controller.updateCellBackgroundStyles();
}

void MasterSourceViewController::SourceTableView::focusOutEvent(QFocusEvent* event)
{
    QTableView::focusOutEvent(event);
    m_controller.updateCellBackgroundStyles();
}

void MasterSourceViewController::updateCellBackgroundStyles()
{
    for (SourceTableView* table : {m_equitiesTableView, m_portfoliosTableView}) {
        if (!table || !table->model()) // still being made
            continue;
        const bool focused = table->hasFocus();
        const QList<int> selected = table->selectedRows();
        for (int row = 0; row < table->model()->rowCount(); ++row) {
            const bool emphasized = focused && selected.contains(row);
            QWidget* cell = table->indexWidget(table->model()->index(row, 0));
            if (auto* equityCell = dynamic_cast<EquitySourceTableCellView*>(cell)) {
                const auto style = emphasized ? EquitySourceTableCellView::BackgroundStyle::emphasized
                                              : EquitySourceTableCellView::BackgroundStyle::normal;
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

std::shared_ptr<EquityInfo> MasterSourceViewController::chosenSearchEquity() const
{
    const int index = m_equityComboBox->currentIndex();
    const auto& result = m_equityComboBox->equityComboBoxDataSource()->currentResult();
    if (index < 0 || !result.isSuccess() || result.value().empty())
        return nullptr;
    return m_equityComboBox->equityComboBoxDataSource()->equityAt(index);
}

void MasterSourceViewController::reloadSearchBoxProvider()
{
    const auto model = documentModel();
    m_equityComboBox->equityComboBoxDataSource()->setQuoteProvider(
        model && !model->portfolioManagers.empty() ? model->portfolioManagers.front()->quoteProvider() : nullptr);
}

bool MasterSourceViewController::canWatchSelectedEquity() const
{
    const auto chosen = chosenSearchEquity();
    const auto* list = watchlist();
    if (!chosen || !list)
        return false;
    const QString symbol = chosen->symbol();
    return std::none_of(list->begin(), list->end(), [&](const auto& watched) { return watched->symbol() == symbol; });
}

void MasterSourceViewController::equityComboBoxAction(QObject* sender)
{
    if (sender != m_equityComboBox)
        return;
    const auto chosen = chosenSearchEquity();
    if (!chosen)
        return;
    m_currentDetailObject = chosen;
    currentDetailObjectDidChange();
}

void MasterSourceViewController::addRemoveButtonAction(QObject* sender)
{
    if (sender == m_addWatchlistButton) {
        const auto chosen = chosenSearchEquity();
        const auto* list = watchlist();
        if (!chosen || !list)
            return;
        insertWatchlistEquity(chosen, static_cast<int>(list->size()));
        if (m_undoManager)
            m_undoManager->setActionName(QStringLiteral("Watch “%1”").arg(chosen->symbol()));
        updateButtons();
    } else if (sender == m_removeWatchlistButton) {
        auto* list = watchlist();
        if (!list)
            return;
        const QList<int> rows = m_equitiesTableView->selectedRows();
        const QString actionName =
            rows.size() == 1 ? QStringLiteral("Unwatch “%1”").arg((*list)[static_cast<size_t>(rows[0])]->symbol())
                             : QStringLiteral("Unwatch %1 Symbols").arg(rows.size());
        // From the highest row down, so that undoing re-inserts from the lowest up in the former order.
        for (auto it = rows.rbegin(); it != rows.rend(); ++it)
            removeWatchlistEquity(*it);
        deselectAllWithUndo(m_equitiesTableView, m_undoManager);
        // Named once the group holds the change (naming an empty group would rename the one before).
        if (m_undoManager)
            m_undoManager->setActionName(actionName);
        updateButtons();
    }
}

} // namespace quorvel
