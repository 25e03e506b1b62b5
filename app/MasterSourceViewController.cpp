/*
 * Builds the master source list: a search box over an equity combo box, then a vertical splitter
 * holding the watchlist and portfolio tables, each with add and remove buttons. Both table models
 * read their row counts live from the weakly held document model, so setDocumentModel and later
 * notifications only need reloads. The current detail object is nothing, an equity or a portfolio.
 * Selecting one row sets it and passes it to the handler. currentDetailObjectDidChange mirrors the
 * object back into the tables' selection with their signals blocked.
 */
#include "MasterSourceViewController.h"

#include "EquityComboBox.h"
#include "EquityComboBoxDataSource.h"
#include "EquityQuoteDidChange.h"
#include "MasterSourceTableModel.h"
#include "ObserveOnMainQueue.h"
#include "PortfolioDidChange.h"
#include "PortfolioEquitiesDidRefresh.h"
#include "PortfolioManager.h"
#include "WatchlistEquitiesDidRefresh.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

// Auto-raised tool button with text and tooltip, used for both sections' add and remove buttons.
QToolButton* makeButton(QWidget* parent, const QString& text, const QString& toolTip)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(toolTip);
    button->setAutoRaise(true);
    return button;
}

} // namespace

MasterSourceViewController::MasterSourceViewController(QWidget* parent) : QWidget(parent)
{
    // Only the portfolio table keeps its selection when its empty area is clicked.
    m_equitiesTableView = new SourceTableView(*this, false);
    m_portfoliosTableView = new SourceTableView(*this, true);
    // Counts come from the current model on each call; with no model both tables have zero rows.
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
    // Several watchlist rows can be unwatched together; portfolios are selected one at a time.
    m_equitiesTableView->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_portfoliosTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    // Dragging here only reorders the watchlist; SourceTableView refuses drags from anywhere else.
    m_equitiesTableView->setDragEnabled(true);
    m_equitiesTableView->setAcceptDrops(true);
    m_equitiesTableView->setDropIndicatorShown(true);
    m_equitiesTableView->setDragDropMode(QAbstractItemView::DragDrop);

    // Cells are installed by the model signals wired here, so these connections must exist before
    // any model reset.
    connectTableModel(m_equitiesTableView, m_equitiesModel);
    connectTableModel(m_portfoliosTableView, m_portfoliosModel);

    m_addWatchlistButton = makeButton(this, QStringLiteral("+"), QStringLiteral("Watch the chosen equity"));
    m_removeWatchlistButton =
        makeButton(this, QStringLiteral("\u2212"), QStringLiteral("Unwatch the selected equities"));
    m_addPortfolioButton = makeButton(this, QStringLiteral("+"), QStringLiteral("Create a portfolio"));
    m_removePortfolioButton =
        makeButton(this, QStringLiteral("\u2212"), QStringLiteral("Delete the selected portfolio"));
    connect(m_addWatchlistButton, &QToolButton::clicked, this, &MasterSourceViewController::watchSearchedEquity);
    connect(m_removeWatchlistButton, &QToolButton::clicked, this, &MasterSourceViewController::unwatchSelectedEquities);
    connect(m_addPortfolioButton, &QToolButton::clicked, this, &MasterSourceViewController::addPortfolioRequested);
    connect(m_removePortfolioButton, &QToolButton::clicked, this,
            &MasterSourceViewController::removePortfolioRequested);

    // Builds one titled section: a heading, the table stretched to fill, then its add and remove
    // buttons aligned left.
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
    // An editable box shows its line edit's placeholder, not its own.
    m_equityComboBox->lineEdit()->setPlaceholderText(QStringLiteral("Search"));
    m_goButton = new QPushButton(QStringLiteral("Go"), this);
    // Picking an entry in the box and pressing Go both show the searched equity.
    connect(m_equityComboBox, &EquityComboBox::triggered, this, &MasterSourceViewController::showSearchedEquity);
    connect(m_goButton, &QPushButton::clicked, this, &MasterSourceViewController::showSearchedEquity);
    connect(m_equityComboBox, &QComboBox::currentIndexChanged, this, &MasterSourceViewController::updateButtons);
    auto* searchBox = new QHBoxLayout;
    searchBox->addWidget(m_equityComboBox, 1);
    searchBox->addWidget(m_goButton);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(searchBox);
    layout->addWidget(m_splitView, 1);

    // This runs once every button and the combo box exist, since updateButtons uses all of them.
    updateButtons();

    // Rows whose quotes or portfolio were announced fresh or changed are reloaded.
    m_notificationObservers.push_back(
        observeOnMainQueue(this, &MasterSourceViewController::watchlistEquitiesDidRefresh));
    m_notificationObservers.push_back(
        observeOnMainQueue(this, &MasterSourceViewController::portfolioEquitiesDidRefresh));
    m_notificationObservers.push_back(observeOnMainQueue(this, &MasterSourceViewController::portfolioDidChange));
    m_notificationObservers.push_back(observeOnMainQueue(this, &MasterSourceViewController::equityQuoteDidChange));
}

MasterSourceViewController::~MasterSourceViewController()
{
    // The notification observers held by this controller are dropped before the tables are
    // touched.
    m_notificationObservers.clear();
    // The tables report focus changes to this controller; the last one (when the window closes) must come
    // while it still exists, not from QWidget's destructor.
    for (QWidget* table : {static_cast<QWidget*>(m_equitiesTableView), static_cast<QWidget*>(m_portfoliosTableView)})
        if (table && table->hasFocus())
            table->clearFocus();
}

void MasterSourceViewController::setDocumentModel(std::weak_ptr<WorkspaceDocument::Model> model)
{
    // Held weakly; every later lookup goes through documentModel(), and callers check the result
    // for null.
    m_documentModel = std::move(model);
    reloadFromDocumentModel();
}

void MasterSourceViewController::reloadFromDocumentModel()
{
    // The search provider comes first and both tables are rebuilt next. Only then is the current
    // object reselected, since selecting needs the new rows.
    reloadSearchBoxProvider();
    m_portfoliosModel->reloadAll();
    m_equitiesModel->reloadAll();
    currentDetailObjectDidChange();
}

std::vector<std::shared_ptr<EquityInfo>>* MasterSourceViewController::watchlist() const
{
    const auto model = documentModel();
    // Points into the model's own vector; null when there is no model.
    return model ? &model->watchlistEquities : nullptr;
}

int MasterSourceViewController::portfolioRow(const Portfolio* portfolio) const
{
    const auto model = documentModel();
    if (!model)
        return -1;
    const auto& list = model->portfolios;
    // Matched by pointer identity, not by value; -1 when the portfolio is absent or there is no
    // model.
    const auto found = std::find_if(list.begin(), list.end(), [&](const auto& p) { return p.get() == portfolio; });
    return found == list.end() ? -1 : static_cast<int>(found - list.begin());
}

void MasterSourceViewController::currentDetailObjectDidChange()
{
    // The handler hears of the object before the tables' selection is brought in line.
    if (m_handler)
        m_handler(m_currentDetailObject);

    const auto model = documentModel();
    // Blocking the selection models keeps the reselection from running tableViewSelectionDidChange
    // and coming back here.
    const QSignalBlocker blockEquities(m_equitiesTableView->selectionModel());
    const QSignalBlocker blockPortfolios(m_portfoliosTableView->selectionModel());
    const auto selectOnly = [](SourceTableView* table, int row) {
        if (row >= 0)
            table->selectRow(row, false);
        else
            table->clearSelection();
    };
    // With no current object neither branch runs, and both selections stay as they are.
    if (const auto* equity = std::get_if<std::shared_ptr<EquityInfo>>(&m_currentDetailObject)) {
        int row = -1;
        if (model) {
            const auto& list = model->watchlistEquities;
            // The equity is found by pointer identity; one not on the watchlist clears the
            // watchlist selection.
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
    // One selected row becomes the current object. A row past the model's list keeps the previous
    // object, and without a model the object becomes nothing.
    const QList<int> rows = tableView->selectedRows();
    if (rows.size() == 1) {
        const auto model = documentModel();
        if (!model)
            m_currentDetailObject = std::monostate{};
        else if (tableView == m_portfoliosTableView && rows[0] < static_cast<int>(model->portfolios.size()))
            m_currentDetailObject = model->portfolios[static_cast<size_t>(rows[0])];
        else if (tableView == m_equitiesTableView && rows[0] < static_cast<int>(model->watchlistEquities.size()))
            m_currentDetailObject = model->watchlistEquities[static_cast<size_t>(rows[0])];
        // This also clears the other table's selection, so at most one table shows a selection.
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
    // A portfolio can always be created; removing one needs a selected row.
    m_addPortfolioButton->setEnabled(true);
    m_removePortfolioButton->setEnabled(!m_portfoliosTableView->selectedRows().isEmpty());
}

void MasterSourceViewController::insertPortfolioRow(int row, const std::function<void()>& change)
{
    // change runs between beginInsertRows and endInsertRows, so it must add exactly that row to
    // the list; rowsInserted then installs the row's cell.
    m_portfoliosModel->insert(row, change);
}

void MasterSourceViewController::removePortfolioRow(int row, const std::function<void()>& change)
{
    // Qt would make the next row current, and so selected, when the current row goes; silently, since no
    // portfolio was chosen here.
    {
        const QSignalBlocker blocker(m_portfoliosTableView->selectionModel());
        m_portfoliosTableView->selectionModel()->clear();
    }
    // change must take that row out of the list inside the remove notification.
    m_portfoliosModel->remove(row, change);
    // The selection model was silenced, so the repaint and button update are done by hand.
    m_portfoliosTableView->viewport()->update();
    updateButtons();
}

void MasterSourceViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // On being shown, the chosen object is sent again so the detail pane displays it; with nothing
    // chosen no call is made.
    if (!std::holds_alternative<std::monostate>(m_currentDetailObject) && m_handler)
        m_handler(m_currentDetailObject);
}

void MasterSourceViewController::reloadSearchBoxProvider()
{
    const auto model = documentModel();
    // Search quotes come from the first portfolio manager; with no model or no managers the
    // provider is null.
    m_equityComboBox->equityComboBoxDataSource()->setQuoteProvider(
        model && !model->portfolioManagers.empty() ? model->portfolioManagers.front()->quoteProvider() : nullptr);
}

} // namespace quorvel
