#pragma once

#include "CurrentPortfolioHaving.h"
#include "DateFormatter.h"
#include "PortfolioDataSlice.h"
#include "PortfolioManager.h"
#include "PortfolioTransaction.h"
#include "TableDragAndDropSource.h"
#include "TableViewForwardingDiffableDataSource.h"

#include <memory>
#include <optional>
#include <vector>

#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

class QAction;
class QDialog;
class QLabel;
class QTableView;

namespace quorvel {

class EditBulkTransactionsViewController;
class EditTransactionViewController;
class UndoManager;

// The transactions tab of the portfolio pane: the entries of the pane's slice in ledger order, one row each,
// under a title line that says how many of the portfolio's entries are shown. From it the user modifies one
// entry in the transaction sheet or several in the bulk sheet, deletes entries, reorders entries of one
// settlement day by dragging, and exports the selected or shown entries. Every change goes through the
// portfolio's manager with the tab's undo manager; the tab's rows follow only when the pane hands back the
// recomputed slice with the changes. Main thread only.
class PortfolioTransactionsViewController : public QWidget,
                                            public CurrentPortfolioHaving,
                                            public TableDragAndDropSource {
    Q_OBJECT

public:
    using DataSource = TableViewForwardingDiffableDataSource<int, std::shared_ptr<PortfolioTransaction>>;
    using TransactionList = Portfolio::TransactionList;

    // The table's columns, in their order; "netCash" shows only for portfolios with cash accounts.
    static const QStringList& columnIdentifiers();
    static const QString editTransactionSegueIdentifier;      // "EditTransaction"
    static const QString editBulkTransactionsSegueIdentifier; // "EditBulkTransactions"
    static const QString transactionIndexPasteboardType;
    // The object names of the two actions that validateMenuItem knows.
    static const QString modifyTransactionActionName; // "modifyTransactionAction"
    static const QString deleteTransactionActionName; // "deleteTransactionAction"

    explicit PortfolioTransactionsViewController(QWidget* parent = nullptr);
    ~PortfolioTransactionsViewController() override;

    QLabel* titleLabel() const { return m_titleLabel; }
    QTableView* transactionsTableView() const { return m_transactionsTableView; }
    DataSource* transactionsDataSource() const { return m_transactionsDataSource; }
    const PortfolioDataSlice& currentData() const { return m_currentData; }

    // The undo manager under which every change is registered: the one set here, else the one of the portfolio
    // pane that hosts the tab (its window's); none: changes cannot be undone.
    UndoManager* undoManager() const;
    void setUndoManager(UndoManager* undoManager) { m_undoManager = undoManager; }

    // Keeps the slice and reloads the rows; the changes of a ledger change refresh and select their rows. The
    // snapshots of a slice already shown only replace the slice kept (for the exporter).
    void updateCurrentData(const PortfolioDataSlice& slice, const PortfolioReloadReason& reason) override;
    // A new transactions exporter over the selected rows, or all shown rows; null without a portfolio.
    std::shared_ptr<ExportBroker> exportBroker() const override;

    // The value of a cell for an entry: a QString, an AttributedText, a share count as its plain decimal text,
    // or an invalid QVariant for an empty cell or an unknown column.
    QVariant cellValue(const std::shared_ptr<PortfolioTransaction>& entry, const QString& columnIdentifier) const;
    // "All 12 transactions" or "Showing 3 of 10 transactions"; empty without a list or a portfolio.
    QString titleText() const;
    // The row of the entry (by identity) in a list ordered by settlement date, found by binary search.
    static std::optional<size_t> rowIndex(const std::shared_ptr<PortfolioTransaction>& entry,
                                          const TransactionList& list);

    // The selected rows, ascending.
    std::vector<int> selectedRows() const;

    // Titles and enables the modify and delete actions after the selection; every other action is disabled.
    // Answers whether the item is enabled.
    bool validateMenuItem(QAction* item) const;
    // The sheet the tab presented and has not dismissed yet.
    QDialog* presentedSheet() const { return m_presentedSheet; }

    // Dragging rows to reorder entries of one settlement day.
    std::unique_ptr<QMimeData> pasteboardWriterForRow(int row) override;
    void draggingSessionWillBegin(QPoint screenPoint, const std::vector<int>& rows) override;
    Qt::DropAction validateDrop(const QMimeData* data, int proposedRow, DropOperation operation) override;
    bool acceptDrop(const QMimeData* data, int row, DropOperation operation) override;
    void draggingSessionEnded(QPoint screenPoint, Qt::DropAction operation) override;

public slots:
    // Opens the transaction sheet for one selected row or the bulk sheet for several; nothing without a
    // selection. A slot, so that the pane forwards the menu command to the visible tab.
    void modifyTransactionAction();
    // Deletes the selected entries, names the undo action and tells how many were deleted.
    void deleteTransactionAction();

private:
    class TransactionsTableView;

    void reloadTransactions(const PortfolioReloadReason& reason);
    void performSegue(const QString& identifier);
    // Sets the sheet up and connects its completion; false when there is nothing to edit.
    bool prepareForSegue(const QString& identifier, QDialog* destination);
    void dismissSheet(QDialog* sheet);
    void completeTransactionEdit(
        QPointer<EditTransactionViewController> editor, const std::shared_ptr<PortfolioTransaction>& entry,
        const std::optional<std::pair<PortfolioManager::Order, std::shared_ptr<Portfolio>>>& result);
    void completeBulkEdit(QPointer<EditBulkTransactionsViewController> sheet, const TransactionList& entries,
                          const std::shared_ptr<Portfolio>& portfolio,
                          const std::optional<PortfolioManager::BulkRevision>& revision);
    // Throws what the manager throws; nothing happens when the portfolio has lost its manager.
    void reviseTransactions(const TransactionList& subjects, std::vector<BasicTransaction> targets,
                            const std::shared_ptr<Portfolio>& portfolio);
    QString exportTitle(size_t exportedCount, bool hasSelection) const;
    TransactionList entriesOfRows(const std::vector<int>& rows) const;
    // The dragged entries of a drop; none when a dragged row is not a row of the slice's list.
    std::optional<TransactionList> draggedEntries(const QMimeData* data) const;
    void updateActions();

    QLabel* m_titleLabel = nullptr;
    QTableView* m_transactionsTableView = nullptr;
    DataSource* m_transactionsDataSource = nullptr;
    QAction* m_modifyAction = nullptr;
    QAction* m_deleteAction = nullptr;
    PortfolioDataSlice m_currentData;
    DateFormatter m_transactionDateFormatter;
    UndoManager* m_undoManager = nullptr;
    QPointer<QDialog> m_presentedSheet;
    // True while a drag that began in this table runs: row numbers of any other table mean nothing here.
    bool m_draggingRowsOfThisTable = false;
};

} // namespace quorvel
