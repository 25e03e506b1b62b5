/*
 * Tests for the portfolio's transactions tab, driven through TabFixture, which owns a workspace,
 * an undo manager and the tab. add records entries through the workspace's manager; show hands the
 * tab a PortfolioDataSlice through updateCurrentData, whose list may be a subset of the ledger;
 * text and select read and drive the table by column identifier and row. The tests cover the cell
 * text for each kind of entry, what the window actually draws, the title and net-cash column,
 * deleting and modifying through sheets with undo, locale-styled share counts, menu validation,
 * drag-and-drop reordering within a day, the export broker, and hosting inside the portfolio pane.
 */
#include "PortfolioTransactionsViewController.h"

#include "EditBulkTransactionsViewController.h"
#include "PortfolioGainLossViewController.h"
#include "PortfolioHoldingsViewController.h"
#include "PortfolioViewController.h"
#include "EditTransactionViewController.h"
#include "../import_export/ScopedLocale.h"
#include "DecimalNumberFormatter.h"
#include "EditorTestSupport.h"
#include "EventLoop.h"
#include "ExportBroker.h"
#include "Formatting.h"
#include "TableRenderCheck.h"
#include "TableRowDragging.h"
#include "UndoManager.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QTableView>

#include <memory>

namespace quorvel {
namespace {

using test::day;
using test::dec;
using test::money;
using Kind = BasicTransaction::Kind;
using Tab = PortfolioTransactionsViewController;

// A tab over an in-memory portfolio; the slice shows the whole ledger unless told otherwise.
struct TabFixture {
    // Declared before tab and xyz, so the workspace exists when xyz is made from it.
    test::EditorWorkspace workspace;
    UndoManager undoManager;
    Tab tab;
    std::shared_ptr<EquityInfo> xyz = workspace.equity("XYZ");

    TabFixture()
    {
        undoManager.setGroupsByEvent(false);
        // Deletions, edits and moves made through the tab register here, so the tests can name and
        // undo them.
        tab.setUndoManager(&undoManager);
    }

    void add(std::vector<BasicTransaction> records)
    {
        // No undo manager is passed: entries added here are setup and never appear on the undo
        // stack.
        workspace.manager->addTransactions(std::move(records), workspace.portfolio, nullptr);
    }

    void show(std::optional<Portfolio::TransactionList> entries = std::nullopt,
              const PortfolioReloadReason& reason = PortfolioReloadReason::portfolioChanged())
    {
        PortfolioDataSlice slice(workspace.portfolio);
        // Without an explicit list the slice shows the whole ledger; a subset drives the "Showing
        // n of m" title.
        slice.transactions = entries ? *entries : workspace.portfolio->transactions();
        tab.updateCurrentData(slice, reason);
    }

    const Portfolio::TransactionList& ledger() const { return workspace.portfolio->transactions(); }

    QString text(int row, const char* column) const
    {
        // Columns are found by identifier; an unknown name gives -1, an invalid index and so an
        // empty string.
        const int col = static_cast<int>(Tab::columnIdentifiers().indexOf(QString::fromLatin1(column)));
        auto* model = tab.transactionsTableView()->model();
        return model->data(model->index(row, col), Qt::DisplayRole).toString();
    }

    void select(std::vector<int> rows)
    {
        QTableView* table = tab.transactionsTableView();
        // Cleared first, so select({}) leaves nothing selected.
        table->clearSelection();
        for (int row : rows)
            table->selectionModel()->select(table->model()->index(row, 0),
                                            QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // Undoes one action, as the window would, in its own group.
    void undo() { undoManager.undo(); }
};

BasicTransaction record(Kind kind, Date date, std::optional<QString> note = std::nullopt)
{
    // The same date fills both date fields of the record.
    return BasicTransaction{std::move(kind), date, date, std::move(note)};
}

// The five kinds of a small ledger, one a day: deposit, buy, split, dividend, sale.
void recordSampleLedger(TabFixture& f)
{
    // Cash goes 10,000 then 9,000 after the $1,000 buy of 10 shares; the split takes 10 shares to
    // 20, labelled 2-for-1.
    f.add({record(Kind::transfer(money("USD", "10000")), day(2024, 1, 2)),
           record(Kind::Trade{f.xyz, money("USD", "1000"), dec("1000"), dec("10")}, day(2024, 1, 3)),
           record(Kind::Split{f.xyz, dec("10"), dec("20")}, day(2024, 1, 4)),
           record(Kind::Yield{Kind::Yield::YieldType::reinvestedDistribution, f.xyz, std::nullopt, money("USD", "12.5"),
                              dec("12.5")},
                  day(2024, 1, 5)),
           record(Kind::Trade{f.xyz, money("USD", "-500"), dec("-500"), dec("-4")}, day(2024, 1, 6),
                  QStringLiteral("trim"))});
}

TEST(PortfolioTransactionsTab, RowsShowEachKindInItsOwnTerms)
{
    TabFixture f;
    recordSampleLedger(f);
    f.show();
    struct Case {
        int row;
        const char* column;
        const char* text;
    };
    const std::vector<Case> cases{
        {0, "description", "Transfer In"},
        {0, "totalValue", "$10,000.00"},
        {0, "name", "USD · US Dollar"},
        {0, "netCash", "$10,000.00"},
        {1, "description", "Buy"},
        {1, "sharesAdded", "10"},
        {1, "sharePrice", "$100.00"},
        {1, "totalValue", "($1,000.00)"},
        {1, "sharesHeld", "10"},
        {1, "costBaseAdded", "$1,000.00"},
        {1, "netCash", "$9,000.00"},
        {2, "description", "Split (2-for-1)"},
        {2, "sharesAdded", ""},
        {2, "sharePrice", ""},
        {2, "totalValue", ""},
        {2, "netCash", ""},
        {2, "sharesHeld", "20"},
        {3, "description", "Reinvested Cap. Gains Dist."},
        {3, "sharePrice", "$0.625"},
        {3, "totalValue", "$12.50"},
        {4, "description", "Sell"},
        {4, "sharesAdded", "-4"},
        {4, "sharePrice", "$125.00"},
        {4, "totalValue", "$500.00"},
        {4, "capitalGain", "$297.50"}, // 500 less 4/20 of the cost base 1,012.50
        {4, "note", "trim"},
        {4, "tradeDate", "Jan 6, 2024"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.text(c.row, c.column).toStdString(), c.text) << "row " << c.row << " " << c.column;
    EXPECT_EQ(f.tab.titleLabel()->text(), "All 5 transactions");
    // With the workspace's default cash setting the net-cash column is shown.
    EXPECT_FALSE(f.tab.transactionsTableView()->isColumnHidden(Tab::columnIdentifiers().indexOf("netCash")));

    // What the table's model answers: numbers right-aligned in the monospaced font, names in the control font.
    // The fonts are the ones the application asks for; how the installed face describes itself (a monospaced
    // face need not call itself fixed-pitch) is the system's.
    const QAbstractItemModel* model = f.tab.transactionsTableView()->model();
    const QModelIndex total = model->index(1, int(Tab::columnIdentifiers().indexOf("totalValue")));
    const QModelIndex note = model->index(1, int(Tab::columnIdentifiers().indexOf("note")));
    EXPECT_EQ(total.data().toString(), "($1,000.00)");
    // Alignment is tested as a flag, so vertical alignment bits in the role do not matter.
    EXPECT_TRUE(total.data(Qt::TextAlignmentRole).value<Qt::Alignment>().testFlag(Qt::AlignRight));
    EXPECT_EQ(total.data(Qt::FontRole).value<QFont>(), Formatting::monospacedFont());
    EXPECT_NE(note.data(Qt::FontRole).value<QFont>(), Formatting::monospacedFont());
}

TEST(PortfolioTransactionsTab, WindowShowsEveryCellsText)
{
    TabFixture f;
    f.xyz->setName(QStringLiteral("Xyz Industries"));
    f.workspace.portfolio->usesCashAccounts = true;
    recordSampleLedger(f);
    f.show();
    f.select({1});
    // Renders the tab at a fixed size and keeps the picture; an empty list means every visible
    // cell drew its own text.
    const QImage picture = test::grabWindow(&f.tab, QSize(1800, 400));
    test::keepPicture(picture, QStringLiteral("transactions"));
    EXPECT_EQ(test::cellsNotShowingTheirText(picture, *f.tab.transactionsTableView()), std::vector<std::string>{});
}

TEST(PortfolioTransactionsTab, TitleCountsTheShownEntriesAndNetCashFollowsTheCashAccountSetting)
{
    TabFixture f;
    recordSampleLedger(f);
    // Only the buy and the split (indices 1 and 2) are shown; the title still counts the full
    // ledger of 5.
    f.show(Portfolio::TransactionList(f.ledger().begin() + 1, f.ledger().begin() + 3));
    EXPECT_EQ(f.tab.titleLabel()->text(), "Showing 2 of 5 transactions");
    EXPECT_EQ(f.tab.transactionsTableView()->model()->rowCount(), 2);

    const int netCash = static_cast<int>(Tab::columnIdentifiers().indexOf("netCash"));
    // The setting is flipped directly on the portfolio, and each reload re-decides the column's
    // visibility.
    f.workspace.portfolio->usesCashAccounts = false;
    f.show();
    EXPECT_TRUE(f.tab.transactionsTableView()->isColumnHidden(netCash));
    f.workspace.portfolio->usesCashAccounts = true;
    f.show();
    EXPECT_FALSE(f.tab.transactionsTableView()->isColumnHidden(netCash));
}

TEST(PortfolioTransactionsTab, DeletingSelectedRowsNamesTheUndoActionAndUndoRestoresThem)
{
    TabFixture f;
    recordSampleLedger(f);
    f.show();
    // Kept to check that undo brings back the same entry object, not just an equal one.
    const auto dividend = f.ledger()[3];
    f.select({3, 4});
    // Deletes rows 3 and 4; the confirmation is a QMessageBox child of the tab, deleted after so
    // the next lookup finds only one.
    f.tab.deleteTransactionAction();
    ASSERT_EQ(f.ledger().size(), 3u);
    EXPECT_EQ(f.undoManager.undoActionName(), "Delete 2 Transactions");
    auto alerts = f.tab.findChildren<QMessageBox*>();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.front()->text(), "Deleted 2 transactions.");
    delete alerts.front();

    f.undo();
    ASSERT_EQ(f.ledger().size(), 5u);
    // Undo puts the dividend back at its old index.
    EXPECT_EQ(f.ledger()[3], dividend);

    // One row: the singular forms.
    f.show();
    f.select({4});
    f.tab.deleteTransactionAction();
    EXPECT_EQ(f.undoManager.undoActionName(), "Delete Transaction");
    alerts = f.tab.findChildren<QMessageBox*>();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.front()->text(), "Deleted 1 transaction.");
    delete alerts.front();
}

TEST(PortfolioTransactionsTab, RefusedDeletionShowsTheErrorAndChangesNothing)
{
    TabFixture f;
    recordSampleLedger(f);
    f.show();
    f.select({1}); // the purchase: the split and the sale that follow would have no shares
    f.tab.deleteTransactionAction();
    EXPECT_EQ(f.ledger().size(), 5u);
    // A refused deletion registers nothing for undo.
    EXPECT_FALSE(f.undoManager.canUndo());
    const auto alerts = f.tab.findChildren<QMessageBox*>();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.front()->icon(), QMessageBox::Warning);
    delete alerts.front();
}

TEST(PortfolioTransactionsTab, ModifyingOneRowRevisesItAndTheRevisedRowIsSelectedOnReload)
{
    TabFixture f;
    recordSampleLedger(f);
    f.show();
    const auto dividend = f.ledger()[3];
    f.select({3});
    // With one row selected the action presents the single-entry editor as a sheet.
    f.tab.modifyTransactionAction();
    auto* editor = qobject_cast<EditTransactionViewController*>(f.tab.presentedSheet());
    ASSERT_NE(editor, nullptr);

    BasicTransaction revised = dividend->basic;
    revised.note = QStringLiteral("revised");
    // Emitting the signal stands in for the user submitting the editor; an accepted order closes
    // the sheet.
    emit editor->orderSubmitted(PortfolioManager::Order{PortfolioManager::Order::Record{revised}},
                                f.workspace.portfolio);
    EXPECT_EQ(f.tab.presentedSheet(), nullptr);
    EXPECT_EQ(dividend->basic.note, QStringLiteral("revised"));
    EXPECT_EQ(f.undoManager.undoActionName(), "Modify Transaction");

    // The pane hands back the slice with the changes: the row shows the new note and is the selection.
    f.select({});
    PortfolioManager::TransactionChanges changes;
    // The reload names the dividend as modified, so the tab selects its row 3 again.
    changes.modified = PortfolioManager::TransactionSet{dividend};
    f.show(std::nullopt, PortfolioReloadReason::portfolioChanged(changes));
    EXPECT_EQ(f.tab.selectedRows(), std::vector<int>{3});
    EXPECT_EQ(f.text(3, "note"), "revised");

    // A reload without changes clears the selection.
    f.show(std::nullopt, PortfolioReloadReason::datesChanged());
    EXPECT_TRUE(f.tab.selectedRows().empty());

    f.undo();
    EXPECT_EQ(dividend->basic.note, std::nullopt);
}

TEST(PortfolioTransactionsTab, RefusedRevisionKeepsTheSheetOpen)
{
    TabFixture f;
    recordSampleLedger(f);
    f.show();
    f.select({4});
    f.tab.modifyTransactionAction();
    auto* editor = qobject_cast<EditTransactionViewController*>(f.tab.presentedSheet());
    ASSERT_NE(editor, nullptr);
    BasicTransaction oversold = f.ledger()[4]->basic;
    // Selling 400 shares when 20 are held is refused, so the sheet stays open and the sale keeps
    // its -4.
    oversold.kind.trade()->sharesAdded = dec("-400");
    emit editor->orderSubmitted(PortfolioManager::Order{PortfolioManager::Order::Record{oversold}},
                                f.workspace.portfolio);
    EXPECT_EQ(f.tab.presentedSheet(), editor);
    EXPECT_EQ(f.ledger()[4]->basic.kind.trade()->sharesAdded, dec("-4"));
    EXPECT_FALSE(f.undoManager.canUndo());
    // Cancelling is what closes the sheet after a refusal.
    emit editor->cancelled();
    EXPECT_EQ(f.tab.presentedSheet(), nullptr);
}

// A row revised into another kind shows only what its new kind has: a purchase made a deposit holds no
// shares, a deposit made a journal of shares has no cash balance.
TEST(PortfolioTransactionsTab, ARowRevisedIntoAnotherKindShowsOnlyWhatItsNewKindHas)
{
    TabFixture f;
    f.workspace.portfolio->usesCashAccounts = true;
    f.add({record(Kind::transfer(money("USD", "1000")), day(2024, 1, 2)),
           record(Kind::Trade{f.xyz, money("USD", "500"), dec("500"), dec("10")}, day(2024, 1, 3)),
           record(Kind::transfer(money("USD", "50")), day(2024, 1, 4))});
    f.show();
    // An ASSERT inside the lambda ends only that revision, not the whole test.
    const auto revise = [&](int row, Kind kind) {
        f.select({row});
        f.tab.modifyTransactionAction();
        auto* editor = qobject_cast<EditTransactionViewController*>(f.tab.presentedSheet());
        ASSERT_NE(editor, nullptr);
        BasicTransaction revised = f.ledger()[static_cast<std::size_t>(row)]->basic;
        revised.kind = std::move(kind);
        emit editor->orderSubmitted(PortfolioManager::Order{PortfolioManager::Order::Record{revised}},
                                    f.workspace.portfolio);
        ASSERT_EQ(f.tab.presentedSheet(), nullptr);
    };
    // The purchase becomes a $2,727.94 deposit, so net cash is 1,000 + 2,727.94 = 3,727.94.
    revise(1, Kind::transfer(money("USD", "2727.94")));
    // The $50 deposit becomes a journal of 5 shares, which carries no cash balance.
    revise(2, Kind::JournaledShares{f.xyz, dec("5"), dec("0")});
    f.show();

    const QImage picture = test::grabWindow(&f.tab, QSize(1800, 300));
    test::keepPicture(picture, QStringLiteral("transactions-revised-kinds"));
    QTableView* table = f.tab.transactionsTableView();
    const auto cell = [&](int row, const char* column) {
        return test::cellRectInWindow(table, table->model()->index(row, Tab::columnIdentifiers().indexOf(column)));
    };
    const QFont font = table->font();
    EXPECT_TRUE(test::showsText(picture, cell(1, "description"), QStringLiteral("Transfer In"), font));
    // inkCount of zero means nothing is drawn in the cell at all.
    EXPECT_EQ(test::inkCount(picture, cell(1, "sharesHeld")), 0) << "the deposit holds no shares";
    EXPECT_EQ(test::inkCount(picture, cell(1, "costBaseNet")), 0);
    EXPECT_EQ(f.text(1, "netCash").toStdString(), "$3,727.94");
    EXPECT_EQ(f.text(2, "sharesHeld").toStdString(), "5");
    EXPECT_EQ(test::inkCount(picture, cell(2, "netCash")), 0) << "the journal has no cash balance";
    EXPECT_EQ(test::cellsNotShowingTheirText(picture, *table), std::vector<std::string>{});
    // The ledger's own text shows the same revised deposit and its new net.
    EXPECT_EQ(f.ledger()[1]->description().toStdString(), "1/3/24 (1/3/24): deposit USD 2727.94 (net = USD 3727.94)");
}

// Share counts show as the locale writes numbers, every digit kept, and the window draws them so; typed into a share
// field, what a cell shows reads back whole as the same count.
TEST(PortfolioTransactionsTab, ShareCountsShowInTheLocalesStyleAndTypeBackAsTheSameCount)
{
    struct Case {
        const char* locale;
        const char* bought;
        const char* sold;
        const char* held;
    };
    // Each locale's grouping and decimal marks; held after the sale is 1,234.5 - 12.25 = 1,222.25.
    for (const Case& c : std::vector<Case>{{"en_US", "1,234.5", "-12.25", "1,222.25"},
                                           {"de_DE", "1.234,5", "-12,25", "1.222,25"},
                                           {"fr_FR", "1\u202f234,5", "-12,25", "1\u202f222,25"},
                                           {"de_CH", "1\u2019234.5", "-12.25", "1\u2019222.25"}}) {
        // The locale is set before the fixture is built, so the tab formats under it, and is
        // restored at the end of each pass.
        const test::ScopedLocale scoped(c.locale);
        TabFixture f;
        f.add({record(Kind::transfer(money("USD", "100000")), day(2024, 1, 2)),
               record(Kind::Trade{f.xyz, money("USD", "12345"), dec("12345"), dec("1234.5")}, day(2024, 1, 3)),
               record(Kind::Trade{f.xyz, money("USD", "-200"), dec("-200"), dec("-12.25")}, day(2024, 1, 4))});
        f.show();
        const QImage picture = test::grabWindow(&f.tab, QSize(1800, 300));
        QTableView* table = f.tab.transactionsTableView();
        const struct {
            int row;
            const char* column;
            const char* text;
            const char* count;
        } cells[]{{1, "sharesAdded", c.bought, "1234.5"},
                  {1, "sharesHeld", c.bought, "1234.5"},
                  {2, "sharesAdded", c.sold, "-12.25"},
                  {2, "sharesHeld", c.held, "1222.25"}};
        for (const auto& cell : cells) {
            const std::string what = std::string(c.locale) + " row " + std::to_string(cell.row) + " " + cell.column;
            const QString shown = f.text(cell.row, cell.column);
            EXPECT_EQ(shown, QString::fromUtf8(cell.text)) << what;
            const QRect area = test::cellRectInWindow(
                table, table->model()->index(cell.row, Tab::columnIdentifiers().indexOf(cell.column)));
            EXPECT_TRUE(test::showsText(picture, area, shown, table->font())) << what;
            // Reading the shown text back must set whole and give exactly the recorded count.
            const auto typedBack = DecimalNumberFormatter().readDecimal(shown);
            EXPECT_TRUE(typedBack.whole && typedBack.value == dec(cell.count)) << what;
        }
    }
}

TEST(PortfolioTransactionsTab, ModifyingSeveralRowsAppliesTheBulkRevisionToEach)
{
    TabFixture f;
    recordSampleLedger(f);
    f.show();
    f.select({1, 3});
    // Two selected rows present the bulk editor, holding the selected entries in table order.
    f.tab.modifyTransactionAction();
    auto* sheet = qobject_cast<EditBulkTransactionsViewController*>(f.tab.presentedSheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->transactions.size(), 2u);
    EXPECT_EQ(sheet->transactions[0], f.ledger()[1]);
    PortfolioManager::BulkRevision revision;
    revision.note = QStringLiteral("bulk");
    // The revision sets only the note, so the unselected sale keeps "trim".
    emit sheet->completed(revision);
    EXPECT_EQ(f.tab.presentedSheet(), nullptr);
    EXPECT_EQ(f.ledger()[1]->basic.note, QStringLiteral("bulk"));
    EXPECT_EQ(f.ledger()[3]->basic.note, QStringLiteral("bulk"));
    EXPECT_EQ(f.ledger()[4]->basic.note, QStringLiteral("trim"));
    EXPECT_EQ(f.undoManager.undoActionName(), "Modify 2 Transactions");
    // One undo reverts the bulk revision.
    f.undo();
    EXPECT_EQ(f.ledger()[1]->basic.note, std::nullopt);
}

TEST(PortfolioTransactionsTab, MenuItemsFollowTheSelection)
{
    TabFixture f;
    recordSampleLedger(f);
    f.show();
    // The tab recognizes actions by object name; an unnamed action is never enabled.
    QAction modify;
    modify.setObjectName(Tab::modifyTransactionActionName);
    QAction remove;
    remove.setObjectName(Tab::deleteTransactionActionName);
    QAction other;
    struct Case {
        std::vector<int> rows;
        const char* modifyTitle;
        const char* deleteTitle;
        bool enabled;
    };
    // Titles take the plural with two or more rows; with none selected both items are disabled but
    // keep the singular titles.
    for (const Case& c : std::vector<Case>{{{}, "Modify Transaction…", "Delete Transaction", false},
                                           {{2}, "Modify Transaction…", "Delete Transaction", true},
                                           {{1, 2}, "Modify Transactions…", "Delete Transactions", true}}) {
        f.select(c.rows);
        EXPECT_EQ(f.tab.validateMenuItem(&modify), c.enabled);
        EXPECT_EQ(f.tab.validateMenuItem(&remove), c.enabled);
        EXPECT_FALSE(f.tab.validateMenuItem(&other));
        EXPECT_EQ(modify.text().toStdString(), c.modifyTitle);
        EXPECT_EQ(remove.text().toStdString(), c.deleteTitle);
    }
}

// Deposits of distinct amounts: one on 2 January, three on 3 January, one on 4 January.
void recordSameDayLedger(TabFixture& f)
{
    // Rows 1 to 3 share 3 January, so only they can be reordered among themselves.
    f.add({record(Kind::transfer(money("USD", "1")), day(2024, 1, 2)),
           record(Kind::transfer(money("USD", "2")), day(2024, 1, 3)),
           record(Kind::transfer(money("USD", "3")), day(2024, 1, 3)),
           record(Kind::transfer(money("USD", "4")), day(2024, 1, 3)),
           record(Kind::transfer(money("USD", "5")), day(2024, 1, 4))});
}

// Amounts are single digits, so the concatenation reads the ledger order directly, such as
// "12345".
std::string amounts(const Portfolio::TransactionList& entries)
{
    std::string text;
    for (const auto& entry : entries)
        text += entry->basic.kind.transferAmount()->amount.toStdString();
    return text;
}

std::unique_ptr<QMimeData> dragOf(const QList<int>& rows)
{
    // Mime data carries the row numbers under the tab's own pasteboard type.
    return std::unique_ptr<QMimeData>(TableRowDragging::mimeDataForRows(rows, Tab::transactionIndexPasteboardType));
}

TEST(PortfolioTransactionsTab, DropsAreValidOnlyBetweenEntriesOfTheDraggedDay)
{
    TabFixture f;
    recordSameDayLedger(f);
    f.show();
    struct Case {
        QList<int> rows;
        int proposedRow;
        bool valid;
    };
    const std::vector<Case> cases{
        {{3}, 1, true},     // before the first entry of the day
        {{1}, 4, true},     // after the last entry of the day
        {{2}, 2, false},    // right above itself
        {{2}, 3, false},    // right below itself
        {{0}, 4, false},    // another day's neighbours
        {{1, 4}, 2, false}, // rows of two days
        {{9}, 2, false},    // not a row of the list
    };
    // Starts a drag from this tab; drop validation only accepts rows from a drag this tab began.
    f.tab.draggingSessionWillBegin({}, {});
    for (const Case& c : cases) {
        const auto drag = dragOf(c.rows);
        EXPECT_EQ(f.tab.validateDrop(drag.get(), c.proposedRow, TableDragAndDropSource::DropOperation::above),
                  c.valid ? Qt::MoveAction : Qt::IgnoreAction)
            << c.rows.first() << " to " << c.proposedRow;
    }
    const auto drag = dragOf({3});
    // Dropping onto a row rather than between rows is never valid.
    EXPECT_EQ(f.tab.validateDrop(drag.get(), 1, TableDragAndDropSource::DropOperation::on), Qt::IgnoreAction);
    // Once the session ends, the same mime data counts as coming from another table.
    f.tab.draggingSessionEnded({}, Qt::IgnoreAction);
    // Rows dragged from another table mean nothing here.
    EXPECT_EQ(f.tab.validateDrop(drag.get(), 1, TableDragAndDropSource::DropOperation::above), Qt::IgnoreAction);
    EXPECT_FALSE(f.tab.acceptDrop(drag.get(), 1, TableDragAndDropSource::DropOperation::above));
    // None of the attempts changed the ledger order.
    EXPECT_EQ(amounts(f.ledger()), "12345");
}

TEST(PortfolioTransactionsTab, AcceptedDropMovesTheEntriesWithUndo)
{
    TabFixture f;
    recordSameDayLedger(f);
    f.show();
    f.tab.draggingSessionWillBegin({}, {});
    const auto drag = dragOf({3});
    // Amount 4 moves above amount 2: 1,4,2,3,5.
    EXPECT_TRUE(f.tab.acceptDrop(drag.get(), 1, TableDragAndDropSource::DropOperation::above));
    EXPECT_EQ(amounts(f.ledger()), "14235");
    EXPECT_EQ(f.undoManager.undoActionName(), "Transaction Order");
    f.undo();
    EXPECT_EQ(amounts(f.ledger()), "12345");

    // Below the last row of a range that ends before the ledger does: before the ledger's next entry.
    f.show(Portfolio::TransactionList(f.ledger().begin(), f.ledger().begin() + 4));
    const auto second = dragOf({1});
    EXPECT_TRUE(f.tab.acceptDrop(second.get(), 4, TableDragAndDropSource::DropOperation::above));
    // Amount 2 lands before the unshown 5: 1,3,4,2,5.
    EXPECT_EQ(amounts(f.ledger()), "13425");
    // Ends the drag begun above with a move.
    f.tab.draggingSessionEnded({}, Qt::MoveAction);
}

TEST(PortfolioTransactionsTab, ExportTitleNamesAllAndSelectedEntries)
{
    TabFixture f;
    // An empty ledger offers nothing to export.
    EXPECT_EQ(f.tab.exportBroker(), nullptr);
    recordSampleLedger(f);
    f.show();
    struct Case {
        std::vector<int> rows;
        int64_t items;
        const char* title;
    };
    // No selection exports all entries; a selection exports just those rows.
    for (const Case& c : std::vector<Case>{{{}, 5, "Exporting all 5 transactions."},
                                           {{1, 3}, 2, "Exporting 2 selected transactions."}}) {
        f.select(c.rows);
        const auto broker = f.tab.exportBroker();
        ASSERT_NE(broker, nullptr);
        EXPECT_EQ(broker->totalNumberOfItems(), c.items);
        EXPECT_EQ(broker->titleForSavePanel().value_or(QString()).toStdString(), c.title);
        EXPECT_EQ(broker->defaultFilename(), f.workspace.portfolio->name);
    }

    // The only entry of a one-entry portfolio, selected: both words and the singular.
    TabFixture single;
    single.add({record(Kind::transfer(money("USD", "1")), day(2024, 1, 2))});
    single.show();
    single.select({0});
    // The sole entry is both all of the ledger and the selection, so the title uses both words.
    EXPECT_EQ(single.tab.exportBroker()->titleForSavePanel(), "Exporting all 1 selected transaction.");
}

} // namespace
} // namespace quorvel

namespace quorvel {
namespace {

TEST(PortfolioTransactionsTab, HostedInThePaneItUsesThePanesUndoManager)
{
    UndoManager undoManager;
    PortfolioViewController pane;
    // The pane hands its undo manager to its tabs through this provider.
    pane.undoManagerProvider = [&undoManager] { return &undoManager; };
    const auto tabs = pane.findChildren<PortfolioTransactionsViewController*>();
    ASSERT_EQ(tabs.size(), 1);
    // The transactions tab reports the pane's manager, with one holdings tab and one gain-loss tab
    // alongside it.
    EXPECT_EQ(tabs.front()->undoManager(), &undoManager);
    EXPECT_EQ(pane.findChildren<PortfolioHoldingsViewController*>().size(), 1);
    EXPECT_EQ(pane.findChildren<PortfolioGainLossViewController*>().size(), 1);
}

} // namespace
} // namespace quorvel
