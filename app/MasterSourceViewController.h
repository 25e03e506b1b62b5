#pragma once

#include "EquityInfo.h"
#include "NotificationCenter.h"
#include "Portfolio.h"
#include "WorkspaceDocumentModel.h"
#include "WorkspaceDocumentModelHaving.h"

#include <functional>
#include <memory>
#include <variant>
#include <vector>

#include <QPointer>
#include <QTableView>
#include <QWidget>

class QHBoxLayout;
class QPushButton;
class QSplitter;
class QToolButton;

namespace quorvel {

class EquityComboBox;
class UndoManager;
struct EquityQuoteDidChange;
struct PortfolioDidChange;
struct PortfolioEquitiesDidRefresh;
struct WatchlistEquitiesDidRefresh;

// The left side of a workspace window: the watchlist and the portfolios of the workspace in two tables,
// with add and remove buttons under each. It decides which single item is the current detail object and
// reports it to the split view, edits the watchlist (watch, unwatch, reorder by dragging) with undo, and
// reloads rows when the watchlist manager or a portfolio manager announces new data, or a quote provider
// tells an equity's newer price while answering a fetch.
//
// A portfolio's row shows its value at the recent quotes that value it; when one of them moves, the row is valued
// again at once, unless the detail pane shows the portfolio with its holdings: the pane then says when it has
// valued it anew, and the row follows it, so that the row and the pane show one value at every moment.
//
// The rows are the model's own lists: row i of the watchlist is watchlistEquities[i], row i of the
// portfolios table portfolios[i]. Whoever changes those lists tells the tables through the row operations
// below. Main thread only.
class MasterSourceViewController : public QWidget, public WorkspaceDocumentModelHaving {
    Q_OBJECT

public:
    // The current item: nothing, a watchlist (or searched) equity, or a portfolio.
    using DetailObject = std::variant<std::monostate, std::shared_ptr<EquityInfo>, std::shared_ptr<Portfolio>>;
    // Told of every change of the current detail object.
    using SourceObjectChangedHandler = std::function<void(const DetailObject&)>;

    // The type of a dragged watchlist row.
    static const QString& watchlistEquityIndexPasteboardType(); // "vemtar.Quorvel.WatchlistEquityIndex"

    // A table of the source list: one column of cells, no headers. Clicking into the empty part of the
    // portfolios table keeps its selection.
    class SourceTableView;
    class TableModel;

    // Whether dropping the dragged rows above the proposed row (nothing: onto a row) moves anything: only
    // drops between rows count, and none right above or right below a dragged row.
    static bool validateRowMoveDrop(const QList<int>& draggedRows, std::optional<int> proposedRow);

    explicit MasterSourceViewController(QWidget* parent = nullptr);
    ~MasterSourceViewController() override;

    std::shared_ptr<WorkspaceDocument::Model> documentModel() const override { return m_documentModel.lock(); }
    // Keeps the model weakly and reloads.
    void setDocumentModel(std::weak_ptr<WorkspaceDocument::Model> model) override;
    // Reloads both tables and reports the current object again.
    void reloadFromDocumentModel();

    const DetailObject& currentDetailObject() const { return m_currentDetailObject; }
    void setCurrentDetailObject(DetailObject object) { m_currentDetailObject = std::move(object); }
    // Reports the current object and brings the tables' selections in line with it.
    void currentDetailObjectDidChange();
    void setSourceObjectChangedHandler(SourceObjectChangedHandler handler) { m_handler = std::move(handler); }

    // The window's undo manager; null: changes register no undo.
    void setUndoManager(UndoManager* undoManager) { m_undoManager = undoManager; }
    UndoManager* undoManager() const { return m_undoManager; }

    // Watchlist edits, each registering its reverse with the undo manager. Indexes must be in range.
    virtual void insertWatchlistEquity(const std::shared_ptr<EquityInfo>& equity, int index);
    void removeWatchlistEquity(int index);
    void moveWatchlistEquity(int from, int to);
    // Moves the dragged watchlist rows to drop above `row`, as one undoable step; false when nothing was
    // dragged or there is no model.
    bool acceptWatchlistDrop(const QList<int>& draggedRows, int row);

    // Whether the equity chosen in the search box may be watched: none of the watched equities has its
    // symbol.
    bool canWatchSelectedEquity() const;
    virtual void updateButtons();

    // The split view adds and removes portfolios of the model through these, so that the table follows:
    // `change` makes the model's list gain or lose that row. Removing a row deselects the table first, so that
    // the selection does not move on to a neighbour the caller never chose (the caller says what is current).
    void insertPortfolioRow(int row, const std::function<void()>& change);
    void removePortfolioRow(int row, const std::function<void()>& change);

    // The portfolio whose value the detail pane shows beside its holdings (null: none). Its row is valued again
    // when the pane says it has valued it anew (portfolioWasValued()), no longer at the quote announcements; the
    // row of the one before is valued again now.
    void setPortfolioValuedByPane(const std::shared_ptr<Portfolio>& portfolio);
    std::shared_ptr<Portfolio> portfolioValuedByPane() const { return m_portfolioValuedByPane.lock(); }
    // A view has valued the portfolio anew, at the recent quotes as they stand now: its row shows that value.
    void portfolioWasValued(const std::shared_ptr<Portfolio>& portfolio);

    SourceTableView* equitiesTableView() const { return m_equitiesTableView; }
    SourceTableView* portfoliosTableView() const { return m_portfoliosTableView; }
    EquityComboBox* equityComboBox() const { return m_equityComboBox; }
    QPushButton* goButton() const { return m_goButton; }
    QToolButton* addWatchlistButton() const { return m_addWatchlistButton; }
    QToolButton* removeWatchlistButton() const { return m_removeWatchlistButton; }
    QToolButton* addPortfolioButton() const { return m_addPortfolioButton; }
    QToolButton* removePortfolioButton() const { return m_removePortfolioButton; }
    // The splitter between the two tables.
    QSplitter* splitView() const { return m_splitView; }

signals:
    // The add-portfolio and remove-portfolio buttons were clicked; the window creates or deletes.
    void addPortfolioRequested();
    void removePortfolioRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    friend class SourceTableView;
    // The controls' actions. The search box's choice (its own trigger or the Go button) becomes the current
    // detail object; the watchlist's add button watches it, its remove button unwatches the selected rows.
    void showSearchedEquity();
    void watchSearchedEquity();
    void unwatchSelectedEquities();
    // Each row shows a cell that reads its object itself; a reload hands the row's object to it again.
    void installCells(SourceTableView* table, int first, int last);
    void reloadCells(SourceTableView* table, int first, int last);
    // The tables' cells follow the model's lists.
    void connectTableModel(SourceTableView* table, TableModel* tableModel);
    // What the view does with the announcements it observes.
    void watchlistEquitiesDidRefresh(const WatchlistEquitiesDidRefresh& refresh);
    void portfolioEquitiesDidRefresh(const PortfolioEquitiesDidRefresh& refresh);
    void portfolioDidChange(const PortfolioDidChange& change);
    void equityQuoteDidChange(const EquityQuoteDidChange& change);
    void tableViewSelectionDidChange(SourceTableView* tableView);
    void reloadWatchlistRows(const std::vector<int>& rows);
    void reloadPortfolioRows(const std::vector<int>& rows);
    // Values again the rows of the portfolios valued at a recent quote of one of the equities, but the pane's.
    void reloadPortfolioRowsValuing(const std::vector<std::shared_ptr<EquityInfo>>& equities);
    int portfolioRow(const Portfolio* portfolio) const;
    std::vector<std::shared_ptr<EquityInfo>>* watchlist() const;
    // The equity chosen in the search box; null when none is.
    std::shared_ptr<EquityInfo> chosenSearchEquity() const;
    // The search box searches with the quote provider of the model's first portfolio manager.
    void reloadSearchBoxProvider();
    // Brings the cells' emphasis in line with the tables' selections and focus.
    void updateCellBackgroundStyles();

    EquityComboBox* m_equityComboBox = nullptr;
    QPushButton* m_goButton = nullptr;
    QSplitter* m_splitView = nullptr;
    SourceTableView* m_equitiesTableView = nullptr;
    SourceTableView* m_portfoliosTableView = nullptr;
    TableModel* m_equitiesModel = nullptr;
    TableModel* m_portfoliosModel = nullptr;
    QToolButton* m_addWatchlistButton = nullptr;
    QToolButton* m_removeWatchlistButton = nullptr;
    QToolButton* m_addPortfolioButton = nullptr;
    QToolButton* m_removePortfolioButton = nullptr;

    SourceObjectChangedHandler m_handler;
    std::weak_ptr<WorkspaceDocument::Model> m_documentModel;
    DetailObject m_currentDetailObject;
    std::weak_ptr<Portfolio> m_portfolioValuedByPane;
    UndoManager* m_undoManager = nullptr;
    std::vector<NotificationCenter::ObserverToken> m_notificationObservers;
    // Set while the tables are brought in line with the current object, so that doing so reports nothing.
    bool m_isSyncingSelection = false;
};

class MasterSourceViewController::SourceTableView : public QTableView {
public:
    SourceTableView(MasterSourceViewController& controller, bool keepsSelectionOnEmptyClick);

    // The selected rows in ascending order.
    QList<int> selectedRows() const;
    void selectRow(int row, bool extending);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // Where a drop at the point would land: above which row (the row count for below the last one), or
    // nothing when it would land onto a row.
    std::optional<int> dropRowAt(const QPoint& point) const;

    MasterSourceViewController& m_controller;
    const bool m_keepsSelectionOnEmptyClick;
};

} // namespace quorvel
