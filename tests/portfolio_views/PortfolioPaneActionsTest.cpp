/*
 * Tests the portfolio pane's user commands: the new-transaction sheet, refused entries and orders,
 * portfolio settings and delete, import, export, tab wiring and menu-command routing. The fixture
 * records one USD 100 transfer, shows the pane, and hands each test a way to open the transaction
 * sheet and to find the visible message boxes on a widget. Tests drive sheets by emitting their
 * signals or sending keys, then spin the event loop until deferred deletions, completions and
 * reloads have happened. For import and export the tests assign the pane's importRunner and
 * exportRunner, so no dialog is shown and each test decides what the importer or broker receives
 * and when completion runs.
 */
#include "PortfolioPaneTestSupport.h"

#include "Dispatch.h"
#include "EditPortfolioViewController.h"
#include "EditTransactionViewController.h"
#include "EquityComboBox.h"
#include "EquityComboBoxDataSource.h"
#include "ExportBroker.h"
#include "ImportController.h"
#include "PortfolioTransaction.h"
#include "PortfolioTransactionsExporter.h"
#include "PortfolioTransactionsImporter.h"
#include "PortfolioTransactionsViewController.h"
#include "QueryDatesPicker.h"
#include "RenderCheck.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {

using Order = PortfolioManager::Order;
using ImportField = PortfolioTransactionsImportField;

// Shared fixture; every test starts from a shown pane whose portfolio holds exactly one
// transaction.
class PortfolioPaneActions : public ::testing::Test {
protected:
    // Declared before pane, so the pane is built after the workspace and, by reverse member
    // destruction, would be destroyed before it even without TearDown.
    PaneWorkspace workspace;
    std::unique_ptr<PortfolioViewController> pane = workspace.makePane();

    void SetUp() override
    {
        // The single starting transaction is why the tests expect a count of 1 after anything
        // refused or undone.
        workspace.record({Kind::transfer(money("USD", "100"))});
        workspace.show(*pane);
    }
    void TearDown() override
    {
        // Exporters store their settings when they go, which may be on a later turn: let them go while the
        // workspace's settings store still exists.
        pane.reset();
        spinFor(std::chrono::milliseconds(20));
    }
    // Returns null when nothing is presented or the presented sheet is of another type, which is
    // why callers ASSERT_NE before using it.
    EditTransactionViewController* openTransactionSheet()
    {
        pane->createTransactionAction();
        return qobject_cast<EditTransactionViewController*>(pane->presentedSheet());
    }
    std::vector<QMessageBox*> messageBoxesOn(QWidget* widget)
    {
        // Only visible boxes are counted, so a dismissed alert still alive among the children does
        // not count as open.
        std::vector<QMessageBox*> boxes;
        for (auto* box : widget->findChildren<QMessageBox*>())
            if (box->isVisible())
                boxes.push_back(box);
        return boxes;
    }
    // The date fills both date slots; a negative amount such as "-500" gives an entry that the
    // refusal test expects the ledger to reject.
    BasicTransaction transfer(const char* amount, Date date = day(2024, 1, 5))
    {
        return BasicTransaction{Kind::transfer(money("USD", amount)), date, date, std::nullopt};
    }
};

} // namespace

TEST_F(PortfolioPaneActions, ANewTransactionIsRecordedAndUndoneAsOneStep)
{
    auto* sheet = openTransactionSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // The sheet is deleted on a later turn, so a guarded pointer is the way to observe its
    // deletion without touching freed memory.
    QPointer<EditTransactionViewController> watched(sheet);

    // A deposit typed into the sheet.
    sheet->transactionModePopUpButton->setCurrentIndex(3);
    // setCurrentIndex does not emit activated, so it is emitted by hand to make the sheet react as
    // it would to a user's choice.
    emit sheet->transactionModePopUpButton->activated(3);
    sheet->totalAmountField->setText("250");
    // Emitted so that the sheet takes in the typed amount before Go is clicked.
    emit sheet->totalAmountField->editingFinished();
    QTest::mouseClick(sheet->goButton, Qt::LeftButton);

    // Dismissal is immediate, but the widget itself goes later, hence the spin on the guarded
    // pointer.
    EXPECT_EQ(pane->presentedSheet(), nullptr);
    spinUntil([&] { return watched.isNull(); });
    EXPECT_TRUE(watched.isNull());
    // The starting transfer plus the new deposit gives 2.
    ASSERT_EQ(workspace.portfolio->transactions().size(), 2u);
    EXPECT_EQ(workspace.undoManager.undoActionName(), "New Transaction");
    // One undo brings the count back to 1, showing the whole entry was registered as a single undo
    // step.
    workspace.undoManager.undo();
    EXPECT_EQ(workspace.portfolio->transactions().size(), 1u);
}

TEST_F(PortfolioPaneActions, ARefusedTransactionLeavesTheSheetOpenAndTheLedgerAsItWas)
{
    auto* sheet = openTransactionSheet();
    ASSERT_NE(sheet, nullptr);
    // Submits straight through the signal, bypassing the fields, with an entry the ledger refuses.
    emit sheet->orderSubmitted(Order{Order::Record{transfer("-500")}}, workspace.portfolio);

    EXPECT_EQ(pane->presentedSheet(), sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(messageBoxesOn(sheet).size(), 1u);
    EXPECT_EQ(workspace.portfolio->transactions().size(), 1u);
    // Nothing was recorded, so there must be nothing to undo.
    EXPECT_FALSE(workspace.undoManager.canUndo());

    // Cancel dismisses the sheet and changes nothing.
    emit sheet->cancelled();
    EXPECT_EQ(pane->presentedSheet(), nullptr);
    EXPECT_EQ(workspace.portfolio->transactions().size(), 1u);
}

// Buy pressed with Return for an entry the ledger refuses: the alert takes the keyboard, so that Return and
// Escape answer it, and the sheet has it back afterwards with the user's entries.
TEST_F(PortfolioPaneActions, TheAlertOfARefusedEntryTakesTheKeyboardFromReturn)
{
    // Priced at 10, so 50 shares cost 500, more than the 100 in cash; this is what makes the alert
    // mention cash.
    const auto xyz = workspace.equity("XYZ", "USD", "10");
    grabWindow(pane.get(), QSize(900, 600));
    pane->activateWindow();
    // The pane must be the active window first, or the sheet opened from it cannot become active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(pane.get()));
    auto* sheet = openTransactionSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == sheet; }, std::chrono::seconds(2)));
    // 50 shares at 10 with 100 in cash.
    sheet->equityComboBox->equityComboBoxDataSource()->setCurrentResult(
        EquityComboBoxDataSource::SearchResult::success({xyz}));
    // setCurrentResult alone selects nothing; emitting activated(0) picks the single result as the
    // user would.
    emit sheet->equityComboBox->activated(0);
    sheet->numberOfSharesField->setFocus();
    // Ctrl+A selects any existing text so the typed "50" replaces it instead of being appended.
    QTest::keyClick(sheet->numberOfSharesField, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(sheet->numberOfSharesField, "50");

    // The same refused entry is submitted twice, once answered with Return and once with Escape;
    // both must dismiss the alert and return the keyboard to the sheet.
    for (const Qt::Key answer : {Qt::Key_Return, Qt::Key_Escape}) {
        QTest::keyClick(sheet->numberOfSharesField, Qt::Key_Return);
        const std::vector<QMessageBox*> alerts = messageBoxesOn(sheet);
        ASSERT_EQ(alerts.size(), 1u);
        EXPECT_TRUE(alerts[0]->text().contains("cash")) << alerts[0]->text().toStdString();
        ASSERT_TRUE(spinUntil([&] { return QApplication::activeWindow() == alerts[0]; }, std::chrono::seconds(2)))
            << "the alert does not take the keyboard";
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget()->window(), alerts[0]);
        // Sent to whichever widget holds focus inside the alert, so the key really goes through
        // the alert's keyboard handling.
        QTest::keyClick(QApplication::focusWidget(), answer);
        EXPECT_TRUE(messageBoxesOn(sheet).empty())
            << "not answered by " << (answer == Qt::Key_Return ? "Return" : "Escape");
        EXPECT_TRUE(spinUntil([&] { return QApplication::activeWindow() == sheet; }, std::chrono::seconds(2)));
        EXPECT_EQ(pane->presentedSheet(), sheet);
        // The user's entry survives the refusal and can be submitted again on the next pass.
        EXPECT_EQ(sheet->numberOfSharesField->text(), "50");
        EXPECT_EQ(workspace.portfolio->transactions().size(), 1u);
    }
}

TEST_F(PortfolioPaneActions, OrdersOtherThanRecordsAreRefusedAndTheSheetIsRestored)
{
    auto* sheet = openTransactionSheet();
    ASSERT_NE(sheet, nullptr);
    // Disabled on purpose so that the later check shows the sheet's previous state is restored
    // rather than everything being re-enabled.
    sheet->totalAmountField->setEnabled(false);
    // Recorded rather than assumed, because Go's state depends on the sheet's empty fields.
    const bool goEnabled = sheet->goButton->isEnabled();
    // A Deposit order, not a Record; this pane only records transactions, so the order is refused.
    emit sheet->orderSubmitted(Order{Order::Deposit{money("USD", "5")}}, workspace.portfolio);

    // This refusal goes through the workspace's error presentation, not a message box on the
    // sheet.
    ASSERT_EQ(workspace.presentedErrors.size(), 1u);
    EXPECT_EQ(errorText(workspace.presentedErrors[0]), "Deposit orders are not supported by this provider.");
    EXPECT_EQ(pane->presentedSheet(), sheet);
    EXPECT_FALSE(sheet->totalAmountField->isEnabled());
    EXPECT_EQ(sheet->goButton->isEnabled(), goEnabled);
    EXPECT_TRUE(sheet->cancelButton->isEnabled());
    EXPECT_EQ(workspace.portfolio->transactions().size(), 1u);
}

TEST_F(PortfolioPaneActions, PortfolioSettingsAndDeleteWorkOnTheCurrentPortfolio)
{
    pane->editPortfolioAction();
    auto* sheet = qobject_cast<EditPortfolioViewController*>(pane->presentedSheet());
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(sheet->behaviour);
    // std::get throws if behaviour holds another alternative, which fails the test, so this also
    // checks the sheet was opened to modify rather than create.
    const auto& modify = std::get<EditPortfolioViewController::Modify>(*sheet->behaviour);
    EXPECT_EQ(modify.portfolio, workspace.portfolio);
    EXPECT_EQ(modify.undoManager, &workspace.undoManager);
    // Completing with nullptr closes the sheet.
    emit sheet->completed(nullptr);
    EXPECT_EQ(pane->presentedSheet(), nullptr);

    std::vector<std::shared_ptr<Portfolio>> deleted;
    // Called before anything is connected, so this request has no receiver and must not be
    // counted; only the second call lands in deleted.
    pane->deletePortfolioAction();
    QObject::connect(pane.get(), &PortfolioViewController::deletePortfolioRequested,
                     [&](const std::shared_ptr<Portfolio>& portfolio) { deleted.push_back(portfolio); });
    pane->deletePortfolioAction();
    EXPECT_EQ(deleted, (std::vector<std::shared_ptr<Portfolio>>{workspace.portfolio}));
}

TEST_F(PortfolioPaneActions, AnImportShowsItsDaysResetsTheFilterAndEndsTheUndoHistory)
{
    // Gives the undo manager history, so the test can see whether an import ends it.
    workspace.manager->addTransactions({transfer("1", day(2024, 1, 4))}, workspace.portfolio, &workspace.undoManager);
    ASSERT_TRUE(workspace.undoManager.canUndo());
    // Set so the test can see whether a committed import clears it.
    pane->currentAsset = PortfolioAsset::cash(currency("USD"));

    struct Case {
        const char* what;
        std::vector<const char*> days; // in file order
        bool commit;
        YearMonthDay start;
        YearMonthDay end;
    };
    // The expected range is not the span of the days: with "latest first" (2024-03-20 then
    // 2024-03-01) both ends are 2024-03-20, while "earliest first" gives 2024-01-05 to 2024-01-09.
    const std::vector<Case> cases{
        {"cancelled", {}, false, {2024, 1, 2}, pane->queryDatesPicker->endDate()},
        {"one row", {"2024-02-10"}, true, {2024, 2, 10}, {2024, 2, 10}},
        {"latest first", {"2024-03-20", "2024-03-01"}, true, {2024, 3, 20}, {2024, 3, 20}},
        {"earliest first", {"2024-01-05", "2024-01-09"}, true, {2024, 1, 5}, {2024, 1, 9}},
    };
    // Set before the cases so the cancelled case can show the start date left at 2024-01-02.
    pane->queryDatesPicker->setStartDate({2024, 1, 2});
    for (const auto& c : cases) {
        workspace.alerts.clear();
        std::shared_ptr<PortfolioTransactionsImporter> usedImporter;
        // Takes the dialog's place: it checks what the pane passes, feeds rows only when the case
        // commits, and reports the outcome through completion.
        pane->importRunner = [&](QWidget* window, std::shared_ptr<PortfolioTransactionsImporter> importer,
                                 std::function<void(bool)> completion) {
            EXPECT_EQ(window, pane->window());
            EXPECT_EQ(importer->portfolio(), workspace.portfolio);
            usedImporter = importer;
            if (c.commit) {
                // The sampled date 2024-03-15 is none of the imported days, so the expected ranges
                // show the dates come from the imported rows, not from the samples.
                importer->inspectSamples({{ImportField::tradeDate, {"2024-03-15"}}});
                for (const char* date : c.days)
                    importer->importRow({{ImportField::type, "deposit"},
                                         {ImportField::tradeDate, QString::fromLatin1(date)},
                                         {ImportField::cashAmount, "10"}});
                importer->commitImport();
            }
            // Completion runs on a later turn, so the pane must hold the controller until then;
            // the assertions just after the import call rely on that.
            DispatchQueue::mainQueue()->async([completion, commit = c.commit] { completion(commit); });
            return std::make_shared<ImportExportController>(importer);
        };
        // Baseline, so the later wait only accepts tab updates that arrive after this import.
        const size_t updates = workspace.tabs.front()->updates.size();
        pane->importAction();
        EXPECT_NE(pane->importExportController, nullptr) << c.what;
        // The pane drops its controller once completion has run, which marks the end of the
        // import.
        ASSERT_TRUE(spinUntil([&] { return !pane->importExportController; })) << c.what;
        ASSERT_NE(usedImporter, nullptr) << c.what;

        EXPECT_EQ(pane->queryDatesPicker->startDate(), c.start) << c.what;
        EXPECT_EQ(pane->queryDatesPicker->endDate(), c.end) << c.what;
        if (!c.commit) {
            // A cancelled import shows no alert, keeps the undo history and leaves the selected
            // asset alone.
            EXPECT_TRUE(workspace.alerts.empty()) << c.what;
            EXPECT_TRUE(workspace.undoManager.canUndo()) << c.what;
            EXPECT_TRUE(pane->currentAsset) << c.what;
            continue;
        }
        EXPECT_EQ(workspace.alerts,
                  std::vector<QString>{QStringLiteral("Imported %1 transactions.").arg(c.days.size())})
            << c.what;
        EXPECT_FALSE(workspace.undoManager.canUndo()) << c.what;
        EXPECT_FALSE(pane->currentAsset) << c.what;
        // The reload that follows reaches the tabs with the imported days.
        ASSERT_TRUE(spinUntil([&] {
            const auto& all = workspace.tabs.front()->updates;
            return workspace.answeredSince(updates) && all.back().slice.ymdRange.lowerBound() == c.start &&
                   all.back().slice.snapshotGroup;
        })) << c.what;
    }
}

TEST_F(PortfolioPaneActions, AnExportRunsOnTheVisibleTabsBrokerOnly)
{
    int runs = 0;
    std::shared_ptr<ExportBroker> exported;
    pane->exportRunner = [&](QWidget*, std::shared_ptr<ExportBroker> broker, std::function<void()> completion) {
        ++runs;
        exported = broker;
        // Completing synchronously when the broker is empty lets the last step of the test see the
        // controller already gone.
        if (broker->totalNumberOfItems() < 1)
            completion(); // nothing to export ends at once
        else
            DispatchQueue::mainQueue()->async(completion);
        return std::make_shared<ImportExportController>(broker);
    };
    // A tab without a broker has nothing to export.
    pane->exportAction();
    EXPECT_EQ(runs, 0);

    auto broker = PortfolioTransactionsExporter::make(workspace.portfolio->transactions(), workspace.portfolio,
                                                      workspace.defaults.get());
    // Tab 1 gets a broker over every transaction; tab 0 gets one over an empty list.
    workspace.tabs[1]->broker = broker;
    workspace.tabs[0]->broker = PortfolioTransactionsExporter::make(Portfolio::TransactionList{}, workspace.portfolio,
                                                                    workspace.defaults.get());
    pane->tabViewController->setCurrentIndex(1);
    pane->exportAction();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(exported, broker);
    EXPECT_NE(pane->importExportController, nullptr);
    // While it runs, neither another export nor an import starts.
    pane->exportAction();
    bool imported = false;
    pane->importRunner = [&](QWidget*, std::shared_ptr<PortfolioTransactionsImporter>, std::function<void(bool)>) {
        imported = true;
        return std::shared_ptr<ImportExportController>();
    };
    pane->importAction();
    EXPECT_EQ(runs, 1);
    EXPECT_FALSE(imported);
    ASSERT_TRUE(spinUntil([&] { return !pane->importExportController; }));

    pane->tabViewController->setCurrentIndex(0);
    // The runner does run for tab 0's empty broker, but completes at once, so no controller is
    // left behind.
    pane->exportAction();
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(pane->importExportController, nullptr);
}

TEST(PortfolioPaneTabs, TheApplicationsTabsShareTheSliceAndTheWindowsUndoManager)
{
    PaneWorkspace workspace;
    workspace.record({Kind::transfer(money("USD", "100"))});
    // Built with the application's standard tabs, with no parent widget.
    PortfolioViewController pane(PortfolioViewController::standardTabs(), nullptr, workspace.defaults.get());
    pane.undoManagerProvider = [&] { return &workspace.undoManager; };
    pane.setCurrentPortfolio(workspace.portfolio);
    // Waits for the asynchronous load, so the tabs are set up before they are inspected.
    ASSERT_TRUE(spinUntil([&] { return pane.currentData.snapshotGroup != nullptr; }));

    ASSERT_EQ(pane.tabViewController->count(), 3);
    auto* transactions = qobject_cast<PortfolioTransactionsViewController*>(pane.tabViewController->widget(1));
    ASSERT_NE(transactions, nullptr);
    EXPECT_EQ(transactions->undoManager(), &workspace.undoManager);
    for (int i = 0; i < 3; ++i) {
        // Each of the three tabs must implement CurrentPortfolioHaving and offer an export broker.
        auto* tab = dynamic_cast<CurrentPortfolioHaving*>(pane.tabViewController->widget(i));
        ASSERT_NE(tab, nullptr) << i;
        EXPECT_NE(tab->exportBroker(), nullptr) << i;
    }

    // The realised gains of a portfolio without sales: nothing to export, so no save panel.
    pane.tabViewController->setCurrentIndex(2);
    pane.exportAction();
    ASSERT_TRUE(spinUntil([&] { return !pane.importExportController; }));
    // No file dialog was created for the empty export.
    EXPECT_TRUE(pane.findChildren<QFileDialog*>().isEmpty());
}

namespace {

// A tab with a command of its own, and one that hands commands to a child.
class CommandTab : public RecordingTab {
    Q_OBJECT
public:
    using RecordingTab::RecordingTab;
    QObject* child = nullptr;
    // Q_INVOKABLE makes the method callable by name through Qt's meta-object system; only "copy()"
    // is passed on, to child.
    Q_INVOKABLE QObject* supplementalTargetForAction(const QByteArray& action) const
    {
        return action == "copy()" ? child : nullptr;
    }
public slots:
    // An empty slot is enough: its presence is what lets the tab answer "deleteAction()" itself.
    void deleteAction() {}
};

} // namespace

TEST(PortfolioPaneTabs, MenuCommandsReachTheVisibleTab)
{
    PaneWorkspace workspace;
    std::vector<CommandTab*> tabs;
    QObject child;
    // Records each CommandTab it builds and gives it the shared child as its copy target.
    const auto make = [&](QWidget* parent) {
        tabs.push_back(new CommandTab(parent));
        tabs.back()->child = &child;
        return tabs.back();
    };
    // Tab "A" is a plain widget and tab "B" a CommandTab, so tabs[0] is the widget of tab index 1.
    PortfolioViewController pane({{"A", [](QWidget* parent) { return new QWidget(parent); }}, {"B", make}}, nullptr,
                                 workspace.defaults.get());
    // With the plain tab visible, no target is offered.
    EXPECT_EQ(pane.supplementalTargetForAction("deleteAction()"), nullptr);
    pane.tabViewController->setCurrentIndex(1);
    EXPECT_EQ(pane.supplementalTargetForAction("deleteAction()"), tabs[0]);
    // The tab has no copy slot of its own, but passes "copy()" on to its child.
    EXPECT_EQ(pane.supplementalTargetForAction("copy()"), &child);
    // Neither the tab nor its child takes "paste()", so no target is returned.
    EXPECT_EQ(pane.supplementalTargetForAction("paste()"), nullptr);
}

#include "PortfolioPaneActionsTest.moc"
