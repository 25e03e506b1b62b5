/*
 * Shows a portfolio's transactions for the pane's current slice as a table, one row per entry in
 * the slice's order, with a title counting them. A diffable data source holds the rows and asks
 * cellValue for each cell's text. reloadTransactions rebuilds the rows from the stored slice and
 * selects those that a change touched. The modify and delete actions act on the selected rows.
 * Modify opens a single or bulk edit sheet; its completion handlers send the revision to the
 * portfolio manager and name the undo action. Dragging is restricted to this table's own rows
 * within one settlement day. A custom table view sets a flag around each drag it starts, and both
 * validateDrop and acceptDrop check that flag.
 */
#include "PortfolioTransactionsViewController.h"

#include "Alert.h"
#include "AttributedText.h"
#include "DecimalNumberFormatter.h"
#include "EditBulkTransactionsViewController.h"
#include "EditTransactionViewController.h"
#include "EditorSupport.h"
#include "Formatting.h"
#include "PortfolioAsset.h"
#include "PortfolioTransactionsExporter.h"
#include "PortfolioViewController.h"
#include "TableColumnFitter.h"
#include "TableRowDragging.h"
#include "TextTableCellDelegate.h"
#include "UndoManager.h"
#include "UserDefaults.h"

#include <QAction>
#include <QDrag>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <unordered_set>

namespace quorvel {

namespace {

using Kind = BasicTransaction::Kind;
using Entry = std::shared_ptr<PortfolioTransaction>;

// Column identifiers. Their order in columnIdentifiers() must match the titles in columnTitles(),
// because the data source pairs the two lists by index.
const QString kTradeDate = QStringLiteral("tradeDate");
const QString kSettlementDate = QStringLiteral("settlementDate");
const QString kDescription = QStringLiteral("description");
const QString kName = QStringLiteral("name");
const QString kSharesAdded = QStringLiteral("sharesAdded");
const QString kSharePrice = QStringLiteral("sharePrice");
const QString kTotalValue = QStringLiteral("totalValue");
const QString kSharesHeld = QStringLiteral("sharesHeld");
const QString kCostBaseAdded = QStringLiteral("costBaseAdded");
const QString kCostBaseNet = QStringLiteral("costBaseNet");
const QString kCapitalGain = QStringLiteral("capitalGain");
const QString kNetCash = QStringLiteral("netCash");
const QString kNote = QStringLiteral("note");

const QStringList& columnTitles()
{
    static const QStringList titles{
        QStringLiteral("Trade Date"), QStringLiteral("Settlement"),  QStringLiteral("Type"),
        QStringLiteral("Asset"),      QStringLiteral("Shares"),      QStringLiteral("Share Price"),
        QStringLiteral("Total"),      QStringLiteral("Shares Held"), QStringLiteral("Cost Base Added"),
        QStringLiteral("Cost Base"),  QStringLiteral("Gain/Loss"),   QStringLiteral("Net Cash"),
        QStringLiteral("Note")};
    return titles;
}

bool isNumericColumn(const QString& identifier)
{
    // These columns pass true as the numeric flag to the cell delegate.
    static const QStringList numeric{kSharesAdded,   kSharePrice,  kTotalValue, kCapitalGain,
                                     kCostBaseAdded, kCostBaseNet, kSharesHeld, kNetCash};
    return numeric.contains(identifier);
}

DecimalNumberFormatter moneyFormatter(const Currency& currency, int64_t maximumFractionDigits)
{
    return DecimalNumberFormatter::currencyAccounting(currency.code, currency.minorUnits, maximumFractionDigits);
}

// The formatter's text of the amount; nothing when it makes none or the amount is not a number (a price
// over zero shares).
QVariant formatted(const std::optional<DecimalNumberFormatter>& formatter, const Decimal& amount)
{
    // A NaN amount gives an empty cell rather than a formatted NaN.
    if (!formatter || amount.isNaN())
        return {};
    const auto text = formatter->stringFromNumber(amount);
    return text ? QVariant(*text) : QVariant();
}

QString typeText(const Kind& kind)
{
    // A negative share count makes the trade a sell; zero or positive makes it a buy.
    if (const auto* trade = kind.trade())
        return trade->sharesAdded.isNegative() ? QStringLiteral("Sell") : QStringLiteral("Buy");
    if (const auto* split = kind.split())
        return QStringLiteral("Split (") + split->ratioText() + QStringLiteral(")");
    if (kind.journaledShares())
        return QStringLiteral("Journal");
    if (const auto* yield = kind.yield()) {
        switch (yield->type) {
        case Kind::Yield::YieldType::dividend:
            return QStringLiteral("Dividend");
        case Kind::Yield::YieldType::capitalGainsDividend:
            return QStringLiteral("Cap. Gains Dividend");
        case Kind::Yield::YieldType::reinvestedDistribution:
            return QStringLiteral("Reinvested Cap. Gains Dist.");
        case Kind::Yield::YieldType::returnOfCapital:
            return QStringLiteral("Return of Capital");
        }
    }
    if (const auto* transfer = kind.transferAmount())
        return transfer->amount.isNegative() ? QStringLiteral("Transfer Out") : QStringLiteral("Transfer In");
    if (const auto* adjustment = kind.cashAdjustmentAmount())
        return adjustment->amount.isNegative() ? QStringLiteral("Cash Expense") : QStringLiteral("Cash Credit");
    return QString();
}

// Entries with an equity are labelled by that equity; all others are labelled by their cash
// currency.
PortfolioAsset rowAsset(const Kind& kind)
{
    if (auto equity = kind.equity())
        return PortfolioAsset::equity(std::move(equity));
    return PortfolioAsset::cash(*kind.cashCurrency());
}

// Example: 1 with "transaction." gives "1 transaction."; 3 gives "3 transactions.".
QString countedTransactions(size_t count, const char* singular, const char* plural)
{
    return QString::number(count) + QStringLiteral(" ") + QString::fromLatin1(count == 1 ? singular : plural);
}

} // namespace

// The table drags its rows with their image and tells the controller when a drag of its rows begins and ends,
// so that drops can tell rows of this table from rows of another.
class PortfolioTransactionsViewController::TransactionsTableView : public QTableView {
public:
    TransactionsTableView(PortfolioTransactionsViewController& controller, QWidget* parent)
        : QTableView(parent), m_controller(controller)
    {
    }

protected:
    void mousePressEvent(QMouseEvent* event) override
    {
        // Stores the press point in screen coordinates so that startDrag can give the drag session
        // the point where the gesture began.
        m_pressScreenPoint = event->globalPosition().toPoint();
        QTableView::mousePressEvent(event);
    }

    void startDrag(Qt::DropActions) override
    {
        std::vector<int> rows = m_controller.selectedRows();
        const QModelIndex current = currentIndex();
        // When the row under the cursor is not part of the selection, only that row is dragged.
        if (current.isValid() && std::find(rows.begin(), rows.end(), current.row()) == rows.end())
            rows = {current.row()};
        if (rows.empty())
            return;
        auto* drag = new QDrag(this);
        drag->setMimeData(
            TableRowDragging::mimeDataForRows(QList<int>(rows.begin(), rows.end()), transactionIndexPasteboardType));
        m_controller.draggingSessionWillBegin(m_pressScreenPoint, rows);
        TableRowDragging::beginRowDraggingSession(this, drag, QList<int>(rows.begin(), rows.end()),
                                                  transactionIndexPasteboardType, m_pressScreenPoint);
        // exec runs until the drop finishes. Only after it returns is the controller's flag
        // cleared, so the whole drop is handled while the flag is set.
        const Qt::DropAction operation = drag->exec(Qt::MoveAction, Qt::MoveAction);
        m_controller.draggingSessionEnded(QCursor::pos(), operation);
    }

private:
    PortfolioTransactionsViewController& m_controller;
    QPoint m_pressScreenPoint;
};

const QString PortfolioTransactionsViewController::editTransactionSegueIdentifier = QStringLiteral("EditTransaction");
const QString PortfolioTransactionsViewController::editBulkTransactionsSegueIdentifier =
    QStringLiteral("EditBulkTransactions");
const QString PortfolioTransactionsViewController::transactionIndexPasteboardType =
    QStringLiteral("vemtar.Quorvel.PortfolioTransactionsViewController.transactionIndex");
const QString PortfolioTransactionsViewController::modifyTransactionActionName =
    QStringLiteral("modifyTransactionAction");
const QString PortfolioTransactionsViewController::deleteTransactionActionName =
    QStringLiteral("deleteTransactionAction");

const QStringList& PortfolioTransactionsViewController::columnIdentifiers()
{
    static const QStringList identifiers{kTradeDate,   kSettlementDate, kDescription, kName,          kSharesAdded,
                                         kSharePrice,  kTotalValue,     kSharesHeld,  kCostBaseAdded, kCostBaseNet,
                                         kCapitalGain, kNetCash,        kNote};
    return identifiers;
}

PortfolioTransactionsViewController::PortfolioTransactionsViewController(QWidget* parent) : QWidget(parent)
{
    m_transactionDateFormatter.setDateStyle(DateFormatter::Style::mediumStyle);
    m_transactionDateFormatter.setTimeStyle(DateFormatter::Style::none);

    auto* layout = new QVBoxLayout(this);
    m_titleLabel = new QLabel(this);
    layout->addWidget(m_titleLabel);
    m_transactionsTableView = new TransactionsTableView(*this, this);
    QTableView* table = m_transactionsTableView;
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    table->setDragEnabled(true);
    table->setAcceptDrops(true);
    table->setDropIndicatorShown(true);
    table->setDragDropMode(QAbstractItemView::DragDrop);
    table->setDragDropOverwriteMode(false);
    table->setDefaultDropAction(Qt::MoveAction);
    layout->addWidget(table, 1);

    m_modifyAction = new QAction(QStringLiteral("Modify Transaction…"), this);
    m_modifyAction->setObjectName(modifyTransactionActionName);
    // Both the action and a double-click go through modifyTransactionAction, which decides between
    // the single and bulk sheet from the selection count.
    connect(m_modifyAction, &QAction::triggered, this, [this] { modifyTransactionAction(); });
    m_deleteAction = new QAction(QStringLiteral("Delete Transaction"), this);
    m_deleteAction->setObjectName(deleteTransactionActionName);
    m_deleteAction->setShortcut(QKeySequence::Delete);
    // With WidgetShortcut, the Delete key fires only while the table has focus.
    m_deleteAction->setShortcutContext(Qt::WidgetShortcut);
    connect(m_deleteAction, &QAction::triggered, this, [this] { deleteTransactionAction(); });
    table->addAction(m_modifyAction);
    table->addAction(m_deleteAction);
    // The context menu lists the actions added to the table, which are modify and delete.
    table->setContextMenuPolicy(Qt::ActionsContextMenu);
    connect(table, &QAbstractItemView::doubleClicked, this, [this] { modifyTransactionAction(); });

    // viewDidLoad: the diffable data source in front of the controller, which keeps answering drag and drop.
    QPointer<PortfolioTransactionsViewController> weakSelf(this);
    m_transactionsDataSource =
        new DataSource(table, this, columnIdentifiers(), [weakSelf](int column, const Entry& entry, int role) {
            // The guard makes cells requested after the controller is destroyed come back empty.
            if (!weakSelf)
                return QVariant();
            const QString identifier = columnIdentifiers().value(column);
            const bool numeric = isNumericColumn(identifier);
            // cellValue is called only for roles that need the value; every other role gets an
            // empty value with the numeric flag.
            const bool needsValue = TextTableCellDelegate::needsValue(role);
            return TextTableCellDelegate::cellData(needsValue ? weakSelf->cellValue(entry, identifier) : QVariant(),
                                                   numeric, role);
        });
    m_transactionsDataSource->setHeaderTitles(columnTitles());
    table->setItemDelegate(new TextTableCellDelegate(table));
    // Dates, types and amounts show whole; the asset and the note give way when the table is narrow.
    TableColumnFitter::install(table, {static_cast<int>(columnIdentifiers().indexOf(kName)),
                                       static_cast<int>(columnIdentifiers().indexOf(kNote))});
    // Every change of selection re-enables and relabels both actions.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { updateActions(); });
    reloadTransactions(PortfolioReloadReason::portfolioChanged());
    updateActions();
}

PortfolioTransactionsViewController::~PortfolioTransactionsViewController() = default;

void PortfolioTransactionsViewController::updateCurrentData(const PortfolioDataSlice& slice,
                                                            const PortfolioReloadReason& reason)
{
    m_currentData = slice;
    // The rows need no quotes: they were shown when the slice was first handed over, and stay as they are (with
    // their selection) when its snapshots follow.
    if (reason.isSnapshotsArrived())
        return;
    reloadTransactions(reason);
}

void PortfolioTransactionsViewController::reloadTransactions(const PortfolioReloadReason& reason)
{
    const auto& portfolio = m_currentData.portfolio;
    if (!portfolio)
        return;
    const int netCashColumn = static_cast<int>(columnIdentifiers().indexOf(kNetCash));
    // The Net Cash column is hidden for portfolios that do not use cash accounts, and shown again
    // when the setting is switched on.
    m_transactionsTableView->setColumnHidden(netCashColumn, !portfolio->usesCashAccounts);

    DataSource::Snapshot snapshot;
    snapshot.appendSections({0});
    // The snapshot has one section, 0, holding the slice's transactions in order.
    if (m_currentData.transactions)
        snapshot.appendItems(*m_currentData.transactions, 0);

    std::set<int> selection;
    const PortfolioManager::TransactionChanges* changes = reason.transactionChanges();
    if (m_currentData.transactions && changes) {
        const auto& list = *m_currentData.transactions;
        for (const auto* part : {&changes->inserted, &changes->deleted, &changes->modified}) {
            if (!*part)
                continue;
            for (const Entry& entry : **part) {
                // Selects the rows of inserted, deleted and modified entries as they now stand.
                // Entries that rowIndex cannot find in the new list add nothing.
                if (const auto row = rowIndex(entry, list))
                    selection.insert(static_cast<int>(*row));
            }
        }
        // Revised and recalculated entries keep their identity and so their rows: ask their cells again. Those
        // of the rows shown are found in one pass over the rows, in the change's own sets.
        const auto changed = [&](const Entry& entry) {
            for (const auto* part : {&changes->inserted, &changes->modified, &changes->recalculated}) {
                if (*part && (*part)->count(entry))
                    return true;
            }
            return false;
        };
        std::vector<Entry> reloaded;
        // Reads the identifiers still in the data source from before the new snapshot is applied,
        // so only rows already shown are reloaded.
        for (const Entry& entry : m_transactionsDataSource->itemIdentifiers()) {
            if (changed(entry))
                reloaded.push_back(entry);
        }
        snapshot.reloadItems(reloaded);
        m_transactionsDataSource->apply(snapshot, true);
    } else {
        m_transactionsDataSource->apply(snapshot, false);
    }

    QItemSelectionModel* selectionModel = m_transactionsTableView->selectionModel();
    QItemSelection rows;
    for (int row : selection)
        rows.select(m_transactionsDataSource->index(row, 0),
                    m_transactionsDataSource->index(row, m_transactionsDataSource->columnCount() - 1));
    // ClearAndSelect replaces the old selection. With no transaction changes the set is empty, so
    // the reload leaves no row selected.
    selectionModel->select(rows, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_titleLabel->setText(titleText());
}

std::optional<size_t> PortfolioTransactionsViewController::rowIndex(const Entry& entry, const TransactionList& list)
{
    // Binary search by settlement date, so the list must be sorted by settlement date. Example:
    // for dates [1, 2, 2, 3] and an entry dated 2, first is index 1 and end is index 3, and only
    // those two entries are compared by identity.
    if (list.empty() || !entry)
        return std::nullopt;
    const Date date = entry->settlementDate();
    // An entry dated after the last row cannot be in the list, so the search is skipped.
    if (list.back()->settlementDate() < date)
        return std::nullopt;
    const auto first =
        std::partition_point(list.begin(), list.end(), [date](const Entry& e) { return e->settlementDate() < date; });
    const auto end =
        std::partition_point(first, list.end(), [date](const Entry& e) { return !(date < e->settlementDate()); });
    const auto found = std::find(first, end, entry);
    if (found == end)
        return std::nullopt;
    return static_cast<size_t>(found - list.begin());
}

QVariant PortfolioTransactionsViewController::cellValue(const Entry& entry, const QString& column) const
{
    if (!entry)
        return {};
    const BasicTransaction basic = entry->basic;
    const Kind& kind = basic.kind;
    std::optional<DecimalNumberFormatter> rowFormatter;
    if (const auto currency = kind.cashCurrency())
        rowFormatter = moneyFormatter(*currency, currency->minorUnits);

    if (column == kTradeDate)
        return m_transactionDateFormatter.stringFromDate(basic.tradeDate);
    if (column == kSettlementDate)
        return m_transactionDateFormatter.stringFromDate(basic.settlementDate);
    if (column == kDescription)
        return typeText(kind);
    if (column == kName)
        return QVariant::fromValue(AttributedText::fromTitle(rowAsset(kind).attributedTitle()));
    if (column == kSharesAdded) {
        if (const auto* trade = kind.trade())
            return DecimalNumberFormatter::shareCountText(trade->sharesAdded);
        if (const auto* journal = kind.journaledShares())
            return DecimalNumberFormatter::shareCountText(journal->sharesAdded);
        return {};
    }
    if (column == kSharePrice) {
        if (const auto* trade = kind.trade()) {
            // A trade of zero shares has no price. Otherwise price is cashDisposed / sharesAdded.
            // Example: 10 shares bought with cashDisposed 1,000 gives a price of 100.
            if (trade->sharesAdded.isZero())
                return {};
            return formatted(rowFormatter, trade->cashDisposed.amount / trade->sharesAdded);
        }
        if (const auto* yield = kind.yield()) {
            // A yield's price needs a positive share count. It allows up to five fraction digits,
            // because per-share amounts can be smaller than the currency's minor unit.
            if (!yield->netShares || !(*yield->netShares > Decimal()))
                return {};
            return formatted(moneyFormatter(yield->netAmount.currency, 5), yield->netAmount.amount / *yield->netShares);
        }
        return {};
    }
    if (column == kTotalValue) {
        if (const auto* trade = kind.trade())
            return formatted(rowFormatter, Decimal() - trade->cashDisposed.amount);
        if (const auto* yield = kind.yield())
            return QVariant::fromValue(
                Formatting::attributedAmount(yield->netAmount.amount, yield->netAmount.currency.code,
                                             static_cast<int>(yield->netAmount.currency.minorUnits), false));
        if (const auto* transfer = kind.transferAmount())
            return formatted(rowFormatter, transfer->amount);
        if (const auto* adjustment = kind.cashAdjustmentAmount())
            return formatted(rowFormatter, adjustment->amount);
        return {};
    }
    if (column == kSharesHeld)
        return entry->sharesNet ? QVariant(DecimalNumberFormatter::shareCountText(*entry->sharesNet)) : QVariant();
    if (column == kCostBaseAdded || column == kCostBaseNet || column == kCapitalGain) {
        const auto portfolio = entry->portfolio.lock();
        if (!portfolio)
            return {};
        // All three cost figures are stated in the portfolio's primary currency, whatever the
        // row's own currency.
        const Currency& primary = portfolio->primaryCurrency;
        std::optional<Decimal> amount;
        if (column == kCostBaseAdded) {
            const auto net = entry->costBaseNet();
            // Cost base added is the change across the entry. Example: a prior cost base of 1,000
            // and a net of 1,500 give 500. The cell is blank when either side is missing.
            if (net && entry->costBasePrior)
                amount = *net - *entry->costBasePrior;
        } else if (column == kCostBaseNet) {
            amount = entry->costBaseNet();
        } else {
            amount = entry->capitalGain();
        }
        if (!amount)
            return {};
        return QVariant::fromValue(
            Formatting::attributedAmount(*amount, primary.code, static_cast<int>(primary.minorUnits), false));
    }
    if (column == kNetCash)
        return entry->cashNet ? formatted(rowFormatter, *entry->cashNet) : QVariant();
    if (column == kNote)
        return basic.note ? QVariant(*basic.note) : QVariant();
    return {};
}

QString PortfolioTransactionsViewController::titleText() const
{
    if (!m_currentData.transactions || !m_currentData.portfolio)
        return QString();
    const size_t shown = m_currentData.transactions->size();
    const size_t all = m_currentData.portfolio->transactions().size();
    // Example: with 12 entries in the ledger, a slice of 12 gives "All 12 transactions" and a
    // slice of 5 gives "Showing 5 of 12 transactions".
    if (shown == all)
        return QStringLiteral("All ") + QString::number(shown) + QStringLiteral(" transactions");
    return QStringLiteral("Showing ") + QString::number(shown) + QStringLiteral(" of ") + QString::number(all) +
           QStringLiteral(" transactions");
}

UndoManager* PortfolioTransactionsViewController::undoManager() const
{
    // An undo manager set on this controller wins. Otherwise the nearest PortfolioViewController
    // ancestor supplies one, and null means edits are made without undo.
    if (m_undoManager)
        return m_undoManager;
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        if (const auto* pane = qobject_cast<const PortfolioViewController*>(ancestor))
            return pane->undoManager();
    }
    return nullptr;
}

std::vector<int> PortfolioTransactionsViewController::selectedRows() const
{
    // The set removes duplicate rows and sorts them, so callers get each row once in ascending
    // order.
    std::set<int> rows;
    for (const QModelIndex& index : m_transactionsTableView->selectionModel()->selectedRows())
        rows.insert(index.row());
    return std::vector<int>(rows.begin(), rows.end());
}

PortfolioTransactionsViewController::TransactionList
PortfolioTransactionsViewController::entriesOfRows(const std::vector<int>& rows) const
{
    TransactionList entries;
    for (int row : rows) {
        // Rows that have no item in the data source are skipped, so the result can be shorter than
        // the rows given.
        if (const auto entry = m_transactionsDataSource->itemIdentifier(row))
            entries.push_back(*entry);
    }
    return entries;
}

void PortfolioTransactionsViewController::modifyTransactionAction()
{
    const size_t count = selectedRows().size();
    // With nothing selected, neither sheet opens.
    if (count == 1)
        performSegue(editTransactionSegueIdentifier);
    else if (count > 1)
        performSegue(editBulkTransactionsSegueIdentifier);
}

void PortfolioTransactionsViewController::performSegue(const QString& identifier)
{
    if (m_presentedSheet)
        return; // one sheet at a time
    QDialog* destination = nullptr;
    if (identifier == editTransactionSegueIdentifier)
        destination = new EditTransactionViewController(window());
    else if (identifier == editBulkTransactionsSegueIdentifier)
        destination = new EditBulkTransactionsViewController(window());
    if (!destination)
        return;
    // The sheet is deleted when it closes, and m_presentedSheet is set before preparing it so that
    // a second request during this call is refused.
    destination->setAttribute(Qt::WA_DeleteOnClose);
    m_presentedSheet = destination;
    // A sheet that nothing prepared, or that finished while it loaded, is not shown.
    if (!prepareForSegue(identifier, destination)) {
        dismissSheet(destination);
        return;
    }
    // Loading can finish the sheet through its completion signal, which runs dismissSheet and
    // clears m_presentedSheet. The check below then keeps the closed sheet from opening.
    if (auto* editor = qobject_cast<EditTransactionViewController*>(destination))
        editor->viewDidLoad();
    else if (auto* bulk = qobject_cast<EditBulkTransactionsViewController*>(destination))
        bulk->viewDidLoad();
    if (m_presentedSheet == destination)
        destination->open();
}

bool PortfolioTransactionsViewController::prepareForSegue(const QString& identifier, QDialog* destination)
{
    const auto portfolio = m_currentData.portfolio;
    if (!portfolio || !m_currentData.transactions)
        return false;
    if (identifier == editTransactionSegueIdentifier) {
        auto* editor = qobject_cast<EditTransactionViewController*>(destination);
        const std::vector<int> rows = selectedRows();
        if (!editor || rows.size() != 1)
            return false;
        const TransactionList entries = entriesOfRows(rows);
        if (entries.empty())
            return false;
        const Entry entry = entries.front();
        // The editor is set up to modify the one selected entry's basic transaction within the
        // current portfolio.
        editor->behaviour =
            EditTransactionViewController::BehaviourMode(TransactionForm::Modify{entry->basic, portfolio});
        // The handlers hold a QPointer, so a signal arriving after the editor is deleted is
        // ignored by completeTransactionEdit.
        QPointer<EditTransactionViewController> weakEditor(editor);
        connect(
            editor, &EditTransactionViewController::orderSubmitted, this,
            [this, weakEditor, entry](const PortfolioManager::Order& order, const std::shared_ptr<Portfolio>& owner) {
                completeTransactionEdit(weakEditor, entry, std::make_pair(order, owner));
            });
        connect(editor, &EditTransactionViewController::cancelled, this,
                [this, weakEditor, entry] { completeTransactionEdit(weakEditor, entry, std::nullopt); });
        return true;
    }
    if (identifier == editBulkTransactionsSegueIdentifier) {
        auto* sheet = qobject_cast<EditBulkTransactionsViewController*>(destination);
        if (!sheet)
            return false;
        // The entries are captured now. The bulk revision applies to the rows selected when the
        // sheet opened, even if the selection changes meanwhile.
        const TransactionList entries = entriesOfRows(selectedRows());
        sheet->transactions = entries;
        sheet->portfolio = portfolio;
        QPointer<EditBulkTransactionsViewController> weakSheet(sheet);
        connect(sheet, &EditBulkTransactionsViewController::completed, this,
                [this, weakSheet, entries, portfolio](const std::optional<PortfolioManager::BulkRevision>& revision) {
                    completeBulkEdit(weakSheet, entries, portfolio, revision);
                });
        return true;
    }
    return false;
}

void PortfolioTransactionsViewController::dismissSheet(QDialog* sheet)
{
    if (!sheet)
        return;
    if (m_presentedSheet == sheet)
        m_presentedSheet = nullptr;
    // Closed after the completion handler that dismisses it has returned.
    sheet->hide();
    // deleteLater defers the deletion, so the sheet is not destroyed while the signal handler that
    // dismissed it is still on the stack.
    sheet->deleteLater();
}

void PortfolioTransactionsViewController::completeTransactionEdit(
    QPointer<EditTransactionViewController> editor, const Entry& entry,
    const std::optional<std::pair<PortfolioManager::Order, std::shared_ptr<Portfolio>>>& result)
{
    if (!editor)
        return;
    if (!result) {
        dismissSheet(editor);
        return;
    }
    // Only an order whose value is a Record revises the entry; any other order closes the sheet
    // without a change.
    const auto* record = std::get_if<PortfolioManager::Order::Record>(&result->first.value);
    if (!record) {
        dismissSheet(editor);
        return;
    }
    try {
        reviseTransactions({entry}, {record->transaction}, result->second);
    } catch (...) {
        // On failure the error is shown on the editor and the sheet stays open, so the user can
        // correct the input.
        editor->presentError(std::current_exception());
        return;
    }
    dismissSheet(editor);
}

void PortfolioTransactionsViewController::completeBulkEdit(
    QPointer<EditBulkTransactionsViewController> sheet, const TransactionList& entries,
    const std::shared_ptr<Portfolio>& portfolio, const std::optional<PortfolioManager::BulkRevision>& revision)
{
    if (!sheet)
        return;
    if (!revision) {
        dismissSheet(sheet);
        return;
    }
    std::vector<BasicTransaction> targets;
    // The targets run parallel to entries: target i is the revision applied to entry i's basic
    // transaction.
    for (const Entry& entry : entries)
        targets.push_back(revision->apply(entry->basic));
    try {
        reviseTransactions(entries, std::move(targets), portfolio);
    } catch (...) {
        sheet->presentError(std::current_exception());
        return;
    }
    dismissSheet(sheet);
}

void PortfolioTransactionsViewController::reviseTransactions(const TransactionList& subjects,
                                                             std::vector<BasicTransaction> targets,
                                                             const std::shared_ptr<Portfolio>& portfolio)
{
    // Without a live manager, the revision is quietly dropped.
    const auto manager = portfolio ? portfolio->manager.lock() : nullptr;
    if (!manager)
        return;
    manager->reviseTransactions(subjects, std::move(targets), std::nullopt, portfolio, undoManager());
    // The undo action is named after the manager call returns, which is after the revision has
    // been registered. Example: three subjects give "Modify 3 Transactions".
    if (UndoManager* undo = undoManager())
        undo->setActionName(subjects.size() == 1 ? QStringLiteral("Modify Transaction")
                                                 : QStringLiteral("Modify ") + QString::number(subjects.size()) +
                                                       QStringLiteral(" Transactions"));
}

void PortfolioTransactionsViewController::deleteTransactionAction()
{
    const std::vector<int> rows = selectedRows();
    const auto portfolio = m_currentData.portfolio;
    const auto manager = portfolio ? portfolio->manager.lock() : nullptr;
    if (!manager || !m_currentData.transactions || rows.empty())
        return;
    const TransactionList entries = entriesOfRows(rows);
    try {
        // If deletion fails, the error is shown and neither the undo name nor the confirmation
        // alert is set.
        manager->deleteTransactions(entries, portfolio, undoManager());
    } catch (...) {
        EditorSupport::presentError(this, std::current_exception());
        return;
    }
    if (UndoManager* undo = undoManager())
        undo->setActionName(entries.size() == 1 ? QStringLiteral("Delete Transaction")
                                                : QStringLiteral("Delete ") + QString::number(entries.size()) +
                                                      QStringLiteral(" Transactions"));
    Alert::present(this, QStringLiteral("Deleted ") + countedTransactions(rows.size(), "transaction.", "transactions."),
                   QString(), QMessageBox::Information);
}

bool PortfolioTransactionsViewController::validateMenuItem(QAction* item) const
{
    if (!item)
        return false;
    const size_t count = selectedRows().size();
    bool enabled = false;
    if (item->objectName() == modifyTransactionActionName) {
        // The label is singular for zero or one selected rows and plural from two. Both actions
        // are enabled only with at least one row selected, and any other action is disabled.
        item->setText(count <= 1 ? QStringLiteral("Modify Transaction…") : QStringLiteral("Modify Transactions…"));
        enabled = count >= 1;
    } else if (item->objectName() == deleteTransactionActionName) {
        item->setText(count <= 1 ? QStringLiteral("Delete Transaction") : QStringLiteral("Delete Transactions"));
        enabled = count >= 1;
    }
    item->setEnabled(enabled);
    return enabled;
}

void PortfolioTransactionsViewController::updateActions()
{
    validateMenuItem(m_modifyAction);
    validateMenuItem(m_deleteAction);
}

std::unique_ptr<QMimeData> PortfolioTransactionsViewController::pasteboardWriterForRow(int row)
{
    // The caller takes ownership of the returned mime data.
    return std::unique_ptr<QMimeData>(TableRowDragging::mimeDataForRows({row}, transactionIndexPasteboardType));
}

void PortfolioTransactionsViewController::draggingSessionWillBegin(QPoint, const std::vector<int>&)
{
    m_draggingRowsOfThisTable = true;
}

void PortfolioTransactionsViewController::draggingSessionEnded(QPoint, Qt::DropAction)
{
    m_draggingRowsOfThisTable = false;
}

std::optional<PortfolioTransactionsViewController::TransactionList>
PortfolioTransactionsViewController::draggedEntries(const QMimeData* data) const
{
    if (!m_currentData.transactions)
        return std::nullopt;
    const auto& list = *m_currentData.transactions;
    TransactionList entries;
    for (int row : TableRowDragging::draggedRowIndexes(data, transactionIndexPasteboardType)) {
        // One row outside the shown list voids the whole drag. The rows index the slice's list,
        // not the full ledger.
        if (row < 0 || static_cast<size_t>(row) >= list.size())
            return std::nullopt;
        entries.push_back(list[static_cast<size_t>(row)]);
    }
    return entries;
}

Qt::DropAction PortfolioTransactionsViewController::validateDrop(const QMimeData* data, int proposedRow,
                                                                 DropOperation operation)
{
    // Drops are taken only between rows and only from a drag this table started, which the flag
    // set around startDrag records.
    if (!m_draggingRowsOfThisTable || operation != DropOperation::above || !m_currentData.transactions ||
        TableRowDragging::pasteboardItems(data, transactionIndexPasteboardType).isEmpty())
        return Qt::IgnoreAction;
    const QList<int> rows = TableRowDragging::draggedRowIndexes(data, transactionIndexPasteboardType);
    // Dropping a row at its own index or directly below it would not move it. Example: dragging
    // row 4 ignores proposed rows 4 and 5.
    if (std::any_of(rows.begin(), rows.end(),
                    [proposedRow](int row) { return row == proposedRow || row + 1 == proposedRow; }))
        return Qt::IgnoreAction;
    const auto entries = draggedEntries(data);
    if (!entries || entries->empty())
        return Qt::IgnoreAction;
    const Date day = entries->front()->settlementDate();
    // All dragged entries must share one settlement day, because order can only change within a
    // day.
    if (std::any_of(entries->begin(), entries->end(), [day](const Entry& e) { return e->settlementDate() != day; }))
        return Qt::IgnoreAction;
    const auto& list = *m_currentData.transactions;
    // The drop point must border a row of that same day. Example: for proposedRow 3, either row 2
    // (above) or row 3 (below) must settle on that day.
    const bool above = proposedRow > 0 && static_cast<size_t>(proposedRow - 1) < list.size() &&
                       list[static_cast<size_t>(proposedRow - 1)]->settlementDate() == day;
    const bool below = proposedRow >= 0 && static_cast<size_t>(proposedRow) < list.size() &&
                       list[static_cast<size_t>(proposedRow)]->settlementDate() == day;
    return above || below ? Qt::MoveAction : Qt::IgnoreAction;
}

bool PortfolioTransactionsViewController::acceptDrop(const QMimeData* data, int row, DropOperation)
{
    const auto portfolio = m_currentData.portfolio;
    const auto manager = portfolio ? portfolio->manager.lock() : nullptr;
    if (!m_draggingRowsOfThisTable || !m_currentData.transactions || !manager ||
        TableRowDragging::pasteboardItems(data, transactionIndexPasteboardType).isEmpty())
        return false;
    const auto entries = draggedEntries(data);
    if (!entries)
        return false;
    const auto& list = *m_currentData.transactions;
    Entry anchor;
    // The dragged entries are moved before the anchor, which is the row at the drop point. A null
    // anchor stands for the end of the ledger.
    if (row >= 0 && static_cast<size_t>(row) < list.size()) {
        anchor = list[static_cast<size_t>(row)];
    } else if (!list.empty()) {
        // Below the last row shown: before the ledger's next entry, which may lie beyond the range.
        const TransactionList& ledger = portfolio->transactions();
        if (const auto last = rowIndex(list.back(), ledger); last && *last + 1 < ledger.size())
            anchor = ledger[*last + 1];
    }
    try {
        // Every dragged entry gets the same anchor, one per entry.
        manager->moveTransactions(*entries, PortfolioManager::AnchorList(entries->size(), anchor), portfolio,
                                  undoManager());
    } catch (...) {
        EditorSupport::presentError(m_transactionsTableView, std::current_exception());
        return false;
    }
    if (UndoManager* undo = undoManager())
        undo->setActionName(QStringLiteral("Transaction Order"));
    return true;
}

std::shared_ptr<ExportBroker> PortfolioTransactionsViewController::exportBroker() const
{
    const auto portfolio = m_currentData.portfolio;
    if (!portfolio)
        return nullptr;
    TransactionList entries;
    if (m_currentData.transactions)
        entries = *m_currentData.transactions;
    const std::vector<int> rows = selectedRows();
    const bool hasSelection = !rows.empty();
    // A selection narrows the export to the selected rows, and rows outside the shown list are
    // dropped. Without a selection, every shown entry is exported.
    if (!entries.empty() && hasSelection) {
        TransactionList selected;
        for (int row : rows) {
            if (row >= 0 && static_cast<size_t>(row) < entries.size())
                selected.push_back(entries[static_cast<size_t>(row)]);
        }
        entries = std::move(selected);
    }
    const size_t count = entries.size();
    auto exporter = PortfolioTransactionsExporter::make(std::move(entries), portfolio, &UserDefaults::standard());
    exporter->setTitleForSavePanel(exportTitle(count, hasSelection));
    return exporter;
}

QString PortfolioTransactionsViewController::exportTitle(size_t exportedCount, bool hasSelection) const
{
    QString title = QStringLiteral("Exporting");
    // "all" depends only on the count matching the ledger size. Example: 12 of 12 with nothing
    // selected gives "Exporting all 12 transactions.", and 3 selected gives "Exporting 3 selected
    // transactions.".
    if (m_currentData.portfolio && exportedCount == m_currentData.portfolio->transactions().size())
        title += QStringLiteral(" all");
    title += QStringLiteral(" ") + QString::number(exportedCount) + QStringLiteral(" ");
    if (hasSelection)
        title += QStringLiteral("selected ");
    title += exportedCount == 1 ? QStringLiteral("transaction.") : QStringLiteral("transactions.");
    return title;
}

} // namespace quorvel
