// The workspace window's menus as a user drives them: settings, the Portfolio and Window menus, help and update
// checks, opening workspaces, and what happens when a step fails. Windows open offscreen over isolated settings
// and resources.
#include "AppDelegate.h"
#include "AppDelegateApplication.h"
#include "Bundle.h"
#include "EditPortfolioViewController.h"
#include "EmptyStateViewController.h"
#include "EditTransactionViewController.h"
#include "EquityViewController.h"
#include "EventLoop.h"
#include "MainSplitViewController.h"
#include "MainWindow.h"
#include "MasterSourceViewController.h"
#include "ModelTestValues.h"
#include "NominalQuoteProvider.h"
#include "PortfolioTransactionsViewController.h"
#include "PortfolioViewController.h"
#include "QuorvelApplication.h"
#include "ReleaseNotesViewController.h"
#include "RenderCheck.h"
#include "SQLiteDatabase.h"
#include "SettingsViewController.h"
#include "TestBundle.h"
#include "Updater.h"
#include "WorkspaceDocumentController.h"
#include "WorkspaceDocumentModel.h"
#include "WorkspaceOpenPanel.h"
#include "WorkspaceServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QScopeGuard>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>

using namespace quorvel;
using test::currency;
using test::day;
using test::dec;

namespace {

// Each test runs over a fresh temporary directory that holds the resource bundle and the settings
// file, with a fresh AppDelegate over them. The detail-pane and scenario-tab registries are
// global, so SetUp saves them before installing the standard ones and TearDown puts them back,
// which keeps one test's panes from leaking into the next.
class MainWindowMenusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every path below lies inside dir, so the bundle, settings and packages all vanish with
        // it when the fixture is destroyed.
        ASSERT_TRUE(dir.isValid());
        // The help pages the Help menu opens; their titles are the subtitles the help test later
        // expects, "User Guide" and "Release Notes".
        bundle.write("Welcome.html", "<html><head><title>Welcome to Quorvel</title></head><body>Hi</body></html>");
        bundle.write("UserGuide.html", "<html><head><title>User Guide</title></head><body>Guide</body></html>");
        bundle.write("ReleaseNotes.html", "<html><head><title>Release Notes</title></head><body>Notes</body></html>");
        // Saved before installStandardPanes replaces them, so TearDown can restore exactly what
        // was there.
        savedPanes = MainSplitViewController::DetailPanes::standard();
        savedScenarioTabs = EquityViewController::standardScenarioTabs();
        MainWindow::installStandardPanes();
        // The delegate reads and writes the same settings file the tests inspect directly through
        // defaults.
        delegate = std::make_unique<AppDelegate>(defaults);
        auto& hooks = delegate->application().hooks;
        hooks.isRunningUnderTest = true; // workspaces on the offline provider, no launch sequence
        // Alerts and presented errors go into errors instead of onto the screen, so tests compare
        // texts; most tests end by expecting the list to be empty. Message boxes the windows show
        // themselves are read separately, through alertTexts.
        hooks.showAlert = [this](const QString& message, const QString&) { errors << message; };
        hooks.presentError = [this](const QString& description) { errors << description; };
        // Handing a file to the platform always reports failure, so nothing outside the test
        // process is started.
        hooks.openFile = [](const QString&) { return false; };
    }

    void TearDown() override
    {
        // A failed test can leave a message box or file dialog open; closing them first keeps a
        // modal widget from outliving this test and catching the next one's input.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget) || qobject_cast<QFileDialog*>(widget))
                widget->close();
        // Destroying the delegate takes its documents and windows with it.
        delegate.reset();
        // Lets queued events, such as pending deletions, run while the registries still hold what
        // the windows were built from.
        test::spinFor(std::chrono::milliseconds(20));
        MainSplitViewController::DetailPanes::standard() = savedPanes;
        EquityViewController::standardScenarioTabs() = savedScenarioTabs;
    }

    // The menu items the application shares across all its windows, such as Settings, Help and
    // Check for Updates.
    AppDelegate::Application::MenuItems& items() { return delegate->application().menuItems; }

    // Each call makes a new untitled document; the window for it is looked up rather than built
    // here, so it is the one the document controller created.
    MainWindow* newWindow()
    {
        const auto document = delegate->documentController().newDocument();
        MainWindow* window = MainWindow::forDocument(document);
        window->activateWindow();
        return window;
    }
    // A saved workspace package at the path, closed again.
    QString makePackage(const QString& name)
    {
        // The package is saved and its document closed, so the package exists on disk but no open
        // document holds it; tests then open it as a user would.
        auto& controller = delegate->documentController();
        const auto draft = controller.newDocument();
        const QString path = dir.filePath(name);
        controller.saveDocumentAs(draft, path);
        controller.closeDocument(draft);
        return path;
    }
    std::shared_ptr<Portfolio> addPortfolio(MainWindow* window, const QString& name)
    {
        // The portfolio comes from the first portfolio manager and is appended to the model by
        // hand; setting the model again makes the split view rebuild from it, which is what puts
        // the new row into the source list.
        const auto model = window->splitViewController()->documentModel();
        auto portfolio = model->portfolioManagers.front()->createPortfolio(currency("USD"));
        portfolio->name = name;
        model->portfolios.push_back(portfolio);
        window->splitViewController()->setDocumentModel(model);
        return portfolio;
    }
    static BasicTransaction transfer(const char* amount, Date date)
    {
        // The date fills both date fields and the last field stays empty; amounts are always USD,
        // and a negative amount such as "-800" is passed through as it stands.
        return BasicTransaction{BasicTransaction::Kind::transfer(CurrencyAmount{currency("USD"), dec(amount)}), date,
                                date, std::nullopt};
    }
    // The texts of the visible alerts: the window's sheets, or free-standing ones for a null window.
    static QStringList alertTexts(QWidget* window = nullptr)
    {
        // With a window, only its child boxes count, which are its sheets; with none, only
        // top-level boxes count. Each entry is "text / informativeText", so a box without
        // informative text ends in " / ", as in "Deleted 1 transaction. / ".
        QStringList texts;
        const auto boxes = window ? window->findChildren<QMessageBox*>() : QList<QMessageBox*>();
        for (QMessageBox* box : boxes)
            if (box->isVisible())
                texts << box->text() + " / " + box->informativeText();
        if (!window)
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible())
                    texts << box->text() + " / " + box->informativeText();
        return texts;
    }
    // A click on the switch's box, where a user clicks.
    static void clickSwitch(QCheckBox* box)
    {
        // Six pixels from the left edge and halfway down lands on the check indicator rather than
        // on the label text.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    }
    // A click where a user clicks: on the window, at the widget's point, so that whatever lies on top there
    // (a table's cell view) gets it first.
    static void clickInWindow(QWidget* widget, QPoint point)
    {
        // Sending the click to the window handle at the mapped point lets Qt route it as a real
        // click, so an overlaid cell view receives it instead of the widget itself.
        QTest::mouseClick(widget->window()->windowHandle(), Qt::LeftButton, {}, widget->mapTo(widget->window(), point));
    }
    // Answers the next application-modal alert by pressing the button titled `button` (nothing: Return), and
    // notes the alert's text and its default button's title.
    struct AlertAnswer {
        // The alert's main text only, without its informative text.
        QString text;
        // Empty when the alert has no default button.
        QString defaultButton;
        // Set only once a visible modal box was found and answered; tests assert on it to prove
        // the alert appeared at all.
        bool answered = false;
    };
    // Must be called before the action that shows the alert: a modal alert blocks the caller in
    // its own event loop, and this timer's ticks run inside that loop. The timer is parented to
    // qApp, so it outlives this call and the shared answer stays valid for both sides.
    static std::shared_ptr<AlertAnswer> answerNextAlert(const std::optional<QString>& button)
    {
        auto answer = std::make_shared<AlertAnswer>();
        auto* timer = new QTimer(qApp);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, answer, button] {
            // Ticks before the alert appears, or while some other modal widget is active, do
            // nothing and wait for the next tick.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            answer->text = box->text();
            answer->defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            answer->answered = true;
            // Stopped and deleted after the first alert, so alerts later in the same test are left
            // for other handlers.
            timer->stop();
            timer->deleteLater();
            if (!button) {
                // Return presses whatever the default button is; the Return test relies on that
                // being Cancel.
                QTest::keyClick(box, Qt::Key_Return);
                return;
            }
            for (QAbstractButton* candidate : box->buttons())
                if (candidate->text() == *button) {
                    candidate->click();
                    return;
                }
            // A title that matches no button rejects the box, as Escape would, so the modal loop
            // still ends and the test does not hang.
            box->reject();
        });
        // Polls every 5 ms until an alert shows.
        timer->start(5);
        return answer;
    }
    // Matches the exact text, including characters such as the ellipsis in "Open…"; the first
    // match wins and null means none.
    static QAction* itemTitled(QMenu* menu, const QString& title)
    {
        for (QAction* action : menu->actions())
            if (action->text() == title)
                return action;
        return nullptr;
    }
    // Which of the Portfolio menu's items are enabled, after the menu was opened.
    static QStringList enabledPortfolioItems(MainWindow* window)
    {
        // The menu brings its items up to date on aboutToShow, so emitting it is what refreshes
        // their enabled state and titles. Items are listed by object name, so the lists compare
        // stable names, not titles that change with the selection.
        emit window->portfolioMenu()->aboutToShow();
        QStringList enabled;
        for (QAction* action : window->portfolioMenu()->actions())
            if (!action->isSeparator() && action->isEnabled())
                enabled << action->objectName();
        return enabled;
    }

    // Declared first because members are initialised in declaration order and the bundle and
    // settings paths below are built from it.
    QTemporaryDir dir;
    test::TestBundle bundle{dir.filePath("Resources")};
    UserDefaults defaults{dir.filePath("settings.ini")};
    std::unique_ptr<AppDelegate> delegate;
    MainSplitViewController::DetailPanes savedPanes;
    EquityViewController::ScenarioTabsFactory savedScenarioTabs;
    // Filled by the alert and error hooks set in SetUp.
    QStringList errors;
};

} // namespace

// The first deposit is recorded through the window's undo manager, so Undo is enabled; the second
// transfer bypasses it. Undoing would leave only the −800 transfer, so the refusal must surface as
// a sheet while the portfolio keeps both transactions.
TEST_F(MainWindowMenusTest, RefusedUndoIsPresentedAndTheWindowGoesOn)
{
    MainWindow* window = newWindow();
    const auto portfolio = addPortfolio(window, "Savings");
    const auto manager = portfolio->manager.lock();
    manager->addTransactions({transfer("1000", day(2024, 1, 2))}, portfolio, &window->undoManager());
    // Recorded without undo, as an import records: the deposit can no longer be taken back.
    manager->addTransactions({transfer("-800", day(2024, 1, 3))}, portfolio, nullptr);
    test::spinFor(std::chrono::milliseconds(10)); // the event's undo group closes

    // The Edit menu refreshes its undo item only when about to show, so the enabled check reads a
    // current state.
    emit window->editMenu()->aboutToShow();
    ASSERT_TRUE(window->undoAction()->isEnabled());
    window->undoAction()->trigger();

    ASSERT_TRUE(test::spinUntil([&] { return !alertTexts(window).isEmpty(); }));
    EXPECT_TRUE(alertTexts(window).front().contains("would violate")) << alertTexts(window).join("; ").toStdString();
    // Two transactions still: the refused undo changed nothing.
    EXPECT_EQ(portfolio->transactions().size(), 2u);
    EXPECT_TRUE(window->isVisible());
    // Redo has nothing to replay; the window keeps working.
    window->redoAction()->trigger();
    EXPECT_EQ(portfolio->transactions().size(), 2u);
}

// An exception thrown from an event handler must come back as a false delivery and be presented,
// not end the process. A standard exception is presented by its message; anything else by a fixed
// generic text.
TEST_F(MainWindowMenusTest, ExceptionsEscapingAHandlerArePresentedNotFatal)
{
    QStringList presented;
    QuorvelApplication::setUnexpectedErrorPresenter([&](const QString& description) { presented << description; });
    // Whichever way the test ends, the presenter goes with the list it fills.
    const auto restore = qScopeGuard([] { QuorvelApplication::setUnexpectedErrorPresenter(nullptr); });
    // Throws on every event it receives; the flag picks a std::runtime_error or a plain int.
    struct Thrower : QObject {
        bool standard = true;
        bool event(QEvent*) override
        {
            if (standard)
                throw std::runtime_error("The handler failed.");
            throw 42;
        }
    } thrower;
    QEvent event(QEvent::User);
    // The true case runs first, so the presented list comes out in that order.
    for (bool standard : {true, false}) {
        thrower.standard = standard;
        // Calling the base QApplication::notify by its qualified name skips any override, so the
        // throw reaches deliverGuarded directly.
        EXPECT_FALSE(QuorvelApplication::deliverGuarded([&] { return qApp->QApplication::notify(&thrower, &event); }));
    }
    // Presentation may come after delivery returns, so the test waits for both messages.
    ASSERT_TRUE(test::spinUntil([&] { return presented.size() == 2; }));
    EXPECT_EQ(presented, (QStringList{"The handler failed.", "An unknown error occurred."}));
}

// Settings opens from the File menu as its own window, stores every switch the moment it is
// clicked, and closes like a dialog on Escape or its close button.
TEST_F(MainWindowMenusTest, SettingsWindowOffersEverySettingAndClosesLikeADialog)
{
    MainWindow* window = newWindow();
    ASSERT_TRUE(window->fileMenu()->actions().contains(items().settings));
    items().settings->trigger();
    // A QPointer turns null when the window is deleted, which is how the closing checks below see
    // it go.
    QPointer<SettingsViewController> settings =
        dynamic_cast<SettingsViewController*>(delegate->application().settingsWindow.data());
    ASSERT_NE(settings, nullptr);
    ASSERT_TRUE(settings->isVisible());
    // Wide enough for the switch texts; 440 is the least width accepted.
    EXPECT_GE(settings->width(), 440);
    EXPECT_GE(settings->height(), settings->minimumSizeHint().height());
    // A fresh settings file leaves all three switches off.
    for (QCheckBox* box :
         {settings->localTimeZoneCheckbox(), settings->fetchedRowsCheckbox(), settings->diagnosticToolsCheckbox()}) {
        EXPECT_TRUE(box->isVisible()) << box->text().toStdString();
        EXPECT_FALSE(box->isChecked()) << box->text().toStdString();
    }

    // Each click is stored at once.
    for (QCheckBox* box :
         {settings->localTimeZoneCheckbox(), settings->fetchedRowsCheckbox(), settings->diagnosticToolsCheckbox()})
        clickSwitch(box);
    // Each click stored at once: the delegate reports all three on without any Apply or close
    // step.
    EXPECT_TRUE(delegate->preferLocalTimeZone());
    EXPECT_TRUE(delegate->indicateFetchedRows());
    EXPECT_TRUE(delegate->diagnosticToolsEnabled());
    // Read from the settings file directly, so the value reached storage and not only memory.
    EXPECT_TRUE(defaults.boolForKey("diagnosticToolsEnabled"));
    // The diagnostic tools switch takes a note that some changes apply only after a restart.
    const auto texts = settings->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](QLabel* label) { return label->text().contains("after Quorvel is restarted"); }));

    // What the pane draws: its switches, not a blank window.
    const QImage shot = settings->grab().toImage();
    QCheckBox* diagnostics = settings->diagnosticToolsCheckbox();
    const QRect box(diagnostics->mapTo(settings, QPoint()), diagnostics->size());
    // Pixels are sampled along the horizontal line through the diagnostics switch's middle; a
    // blank or flat pane gives one or two colours, while a drawn indicator and label give more
    // than two.
    std::set<QRgb> colours;
    for (int x = box.left(); x < box.right(); ++x)
        colours.insert(shot.pixel(x, box.center().y()));
    EXPECT_GT(colours.size(), 2u);

    // Escape closes it; reopened, it shows what is stored, also when changed elsewhere.
    QTest::keyClick(settings, Qt::Key_Escape);
    ASSERT_TRUE(test::spinUntil([&] { return settings.isNull(); }));
    // Changed while the window is closed; the reopened window must read the stored values, so two
    // switches stay on and the fetched-rows one is off.
    delegate->setIndicateFetchedRows(false);
    settings = MainWindow::showSettings(*delegate);
    EXPECT_TRUE(settings->localTimeZoneCheckbox()->isChecked());
    EXPECT_FALSE(settings->fetchedRowsCheckbox()->isChecked());
    EXPECT_TRUE(settings->diagnosticToolsCheckbox()->isChecked());
    // The close button deletes the window the same way Escape does.
    QTest::mouseClick(settings->closeButton(), Qt::LeftButton);
    ASSERT_TRUE(test::spinUntil([&] { return settings.isNull(); }));
}

// Here the full launch runs: not under test, with a nominal quote provider, a cache file in the
// temporary directory and network monitoring off. Turning diagnostic tools on must show the Data
// Source menu immediately, without a restart.
TEST_F(MainWindowMenusTest, DiagnosticToolsShowTheDataSourceMenuAtOnce)
{
    auto& hooks = delegate->application().hooks;
    hooks.isRunningUnderTest = false;
    hooks.makeSourceProvider = [] { return std::make_shared<NominalQuoteProvider>(); };
    hooks.cacheFilePath = dir.filePath("cache.sqlite3");
    hooks.isNetworkMonitoringDisabled = true;
    delegate->setLastAppBundleVersion("1");
    delegate->applicationDidFinishLaunching();
    // Hidden first, since fresh settings leave diagnostic tools off.
    EXPECT_FALSE(items().dataSourceParent->isVisible());
    SettingsViewController* settings = MainWindow::showSettings(*delegate);
    clickSwitch(settings->diagnosticToolsCheckbox());
    EXPECT_TRUE(items().dataSourceParent->isVisible());
    settings->close();
}

// The Portfolio menu enables only the commands the visible pane and its current tab can carry out,
// and titles the delete command after the selection.
TEST_F(MainWindowMenusTest, PortfolioMenuReachesTheVisiblePaneAndItsTab)
{
    MainWindow* window = newWindow();
    const auto portfolio = addPortfolio(window, "Savings");
    portfolio->manager.lock()->addTransactions({transfer("1000", day(2024, 1, 2)), transfer("5", day(2024, 1, 3))},
                                               portfolio, nullptr);
    // With only the source list showing, creating a portfolio is the single enabled command.
    EXPECT_EQ(enabledPortfolioItems(window), QStringList{"createPortfolioAction"}) << "no pane with commands shown";

    auto* split = window->splitViewController();
    // Selecting row 0 makes the portfolio's pane the detail view.
    split->masterSourceViewController()->portfoliosTableView()->selectRow(0, false);
    auto* pane = dynamic_cast<PortfolioViewController*>(split->currentDetailViewController());
    ASSERT_NE(pane, nullptr);
    pane->tabViewController->setCurrentIndex(0); // holdings: no transaction commands
    // On the holdings tab six commands are enabled, none of which act on single transactions.
    EXPECT_EQ(enabledPortfolioItems(window),
              (QStringList{"createPortfolioAction", "createTransactionAction", "editPortfolioAction", "importAction",
                           "exportAction", "deletePortfolioAction"}));

    // The transactions tab's commands follow its selection.
    auto* transactions = dynamic_cast<PortfolioTransactionsViewController*>(pane->tabViewController->widget(1));
    ASSERT_NE(transactions, nullptr);
    pane->tabViewController->setCurrentIndex(1);
    // The table fills with the two transactions only after its tab shows, so the test waits for
    // the rows.
    ASSERT_TRUE(test::spinUntil([&] { return transactions->transactionsTableView()->model()->rowCount() == 2; }));
    // Nothing is selected yet, so deleting a transaction is not offered.
    EXPECT_FALSE(enabledPortfolioItems(window).contains("deleteTransactionAction"));
    // Titled after the selection while the tab shows, and by the menu's own title once it does not.
    transactions->transactionsTableView()->selectAll();
    enabledPortfolioItems(window);
    EXPECT_EQ(window->portfolioMenuItem("deleteTransactionAction")->text(), "Delete Transactions");
    pane->tabViewController->setCurrentIndex(0);
    enabledPortfolioItems(window);
    EXPECT_EQ(window->portfolioMenuItem("deleteTransactionAction")->text(), "Delete Transaction");
    pane->tabViewController->setCurrentIndex(1);
    // With one row selected, modifying a transaction becomes possible.
    transactions->transactionsTableView()->selectRow(0);
    EXPECT_TRUE(enabledPortfolioItems(window).contains("modifyTransactionAction"));
    // Deletes the one selected row, leaving one of the two transactions, and confirms with a sheet
    // naming the count.
    window->portfolioMenuItem("deleteTransactionAction")->trigger();
    EXPECT_EQ(portfolio->transactions().size(), 1u);
    ASSERT_EQ(alertTexts(window), QStringList{"Deleted 1 transaction. / "});
    // The confirmation is closed so the sheet checks below start with none showing.
    for (QMessageBox* box : window->findChildren<QMessageBox*>())
        box->close();

    // A menu item and its shortcut open the pane's sheet, wherever the focus is.
    window->portfolioMenuItem("createTransactionAction")->trigger();
    // The menu item presents the pane's transaction sheet; the cancelled signal dismisses it and
    // clears presentedSheet.
    auto* sheet = qobject_cast<EditTransactionViewController*>(pane->presentedSheet());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    emit sheet->cancelled();
    ASSERT_EQ(pane->presentedSheet(), nullptr);

    // A keyboard shortcut reaches the window only while it is active, so the window is shown and
    // the test waits for activation.
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // Focus is put on the source list, outside the pane, to show Ctrl+T works from anywhere in the
    // window; if nothing took focus the key goes to the window.
    split->masterSourceViewController()->portfoliosTableView()->setFocus();
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : window, Qt::Key_T, Qt::ControlModifier);
    ASSERT_NE(pane->presentedSheet(), nullptr);
    emit qobject_cast<EditTransactionViewController*>(pane->presentedSheet())->cancelled();
}

// The window is shown and exposed first, since the row clicks and pixel checks below need a real
// window on screen.
TEST_F(MainWindowMenusTest, AfterADeletionEveryRowShowsItsPaneAndNoUndoStepNamesTheDeletedPortfolio)
{
    MainWindow* window = newWindow();
    window->resize(1100, 720);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    addPortfolio(window, "Savings");
    addPortfolio(window, "Retirement");
    auto* split = window->splitViewController();
    const auto model = split->documentModel();
    auto* table = split->masterSourceViewController()->portfoliosTableView();

    // A new portfolio through the Portfolio menu's sheet, and a deposit of 100 in it.
    enabledPortfolioItems(window);
    // Opens the create-portfolio sheet; the sheet is found as a child of the window.
    window->portfolioMenuItem("createPortfolioAction")->trigger();
    auto* creator = window->findChild<EditPortfolioViewController*>();
    ASSERT_NE(creator, nullptr);
    creator->nameField->setText("Travel");
    QTest::mouseClick(creator->goButton, Qt::LeftButton);
    // Go adds Travel as the third portfolio, at index 2, and the pane switches to it.
    ASSERT_EQ(model->portfolios.size(), 3u);
    auto* pane = dynamic_cast<PortfolioViewController*>(split->currentDetailViewController());
    ASSERT_NE(pane, nullptr);
    ASSERT_EQ(pane->currentData.portfolio, model->portfolios[2]);
    enabledPortfolioItems(window);
    window->portfolioMenuItem("createTransactionAction")->trigger();
    auto* editor = qobject_cast<EditTransactionViewController*>(pane->presentedSheet());
    ASSERT_NE(editor, nullptr);
    // Setting the index alone does not emit activated, which only user interaction sends, so it is
    // emitted by hand for the sheet to follow the choice.
    editor->transactionModePopUpButton->setCurrentIndex(3); // Transfer In
    emit editor->transactionModePopUpButton->activated(3);
    editor->totalAmountField->setText("100");
    // setText does not emit editingFinished, so it is sent as a user leaving the field would.
    emit editor->totalAmountField->editingFinished();
    QTest::mouseClick(editor->goButton, Qt::LeftButton);
    ASSERT_EQ(model->portfolios[2]->transactions().size(), 1u);
    test::spinFor(std::chrono::milliseconds(10)); // the event's undo group closes
    emit window->editMenu()->aboutToShow();
    // The deposit is one undo step, titled after the command that made it.
    EXPECT_EQ(window->undoAction()->text().toStdString(), "Undo New Transaction");

    // Deleted through the menu and the alert's "Delete".
    const auto alert = answerNextAlert(QStringLiteral("Delete"));
    enabledPortfolioItems(window);
    window->portfolioMenuItem("deletePortfolioAction")->trigger();
    ASSERT_TRUE(alert->answered);
    // Travel is gone and the two others keep their order, Savings then Retirement; with no
    // portfolio selected, the empty state shows.
    ASSERT_EQ(model->portfolios.size(), 2u);
    EXPECT_EQ(model->portfolios[1]->name.toStdString(), "Retirement");
    EXPECT_EQ(split->currentDetailViewController(), static_cast<QWidget*>(split->emptyStateViewController()));

    // No step of the Edit menu refers to the deleted portfolio, so none is offered that could never succeed.
    emit window->editMenu()->aboutToShow();
    // The undo step for Travel's deposit left with the portfolio, so Undo is disabled and carries
    // no step name.
    EXPECT_FALSE(window->undoAction()->isEnabled());
    EXPECT_EQ(window->undoAction()->text().toStdString(), "Undo");

    // Every remaining row selects and shows its portfolio, in any order.
    for (int row : {1, 0, 1}) {
        const QRect cell = table->visualRect(table->model()->index(row, 0));
        // Clicked through the window so the table's cell view receives the click, as in use.
        clickInWindow(table->viewport(), cell.center());
        EXPECT_EQ(table->selectedRows(), QList<int>{row});
        ASSERT_EQ(split->currentDetailViewController(), pane) << row;
        EXPECT_EQ(pane->currentData.portfolio, model->portfolios[size_t(row)]);
        // Checked from the pixels: the name label must draw the selected portfolio's name, not
        // merely hold it.
        const QImage shot = test::grabWindow(window);
        EXPECT_TRUE(test::showsText(shot, test::rectInWindow(pane->nameLabel, pane->nameLabel->rect()),
                                    model->portfolios[size_t(row)]->name, pane->nameLabel->font()))
            << row;
    }
    // And the window goes on working: a deposit in a remaining portfolio can be undone.
    enabledPortfolioItems(window);
    window->portfolioMenuItem("createTransactionAction")->trigger();
    editor = qobject_cast<EditTransactionViewController*>(pane->presentedSheet());
    ASSERT_NE(editor, nullptr);
    editor->transactionModePopUpButton->setCurrentIndex(3);
    emit editor->transactionModePopUpButton->activated(3);
    editor->totalAmountField->setText("5");
    emit editor->totalAmountField->editingFinished();
    QTest::mouseClick(editor->goButton, Qt::LeftButton);
    test::spinFor(std::chrono::milliseconds(10));
    emit window->editMenu()->aboutToShow();
    ASSERT_EQ(window->undoAction()->text().toStdString(), "Undo New Transaction");
    window->undoAction()->trigger();
    // Undo removes that deposit, so Retirement's transactions are empty again.
    EXPECT_TRUE(model->portfolios[1]->transactions().empty());

    // The source list's remove button deletes the selected portfolio alone, the same way.
    const auto removal = answerNextAlert(QStringLiteral("Delete"));
    QTest::mouseClick(split->masterSourceViewController()->removePortfolioButton(), Qt::LeftButton);
    ASSERT_TRUE(removal->answered);
    // The portfolio name appears in curly quotes.
    EXPECT_EQ(removal->text.toStdString(), "Are you sure you wish to delete “Retirement”?");
    ASSERT_EQ(model->portfolios.size(), 1u);
    EXPECT_EQ(model->portfolios[0]->name.toStdString(), "Savings");
    // Savings moved to row 0, and clicking it shows it in the same pane.
    clickInWindow(table->viewport(), table->visualRect(table->model()->index(0, 0)).center());
    EXPECT_EQ(pane->currentData.portfolio, model->portfolios[0]);
    // No alert or error came through the hooks during the whole sequence.
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

// Cancel is the delete alert's default button, so Return keeps the portfolio and leaves the window
// unmarked.
TEST_F(MainWindowMenusTest, ReturnInTheDeleteAlertKeepsThePortfolio)
{
    MainWindow* window = newWindow();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    addPortfolio(window, "Savings");
    auto* split = window->splitViewController();
    split->masterSourceViewController()->portfoliosTableView()->selectRow(0, false);
    const auto alert = answerNextAlert(std::nullopt);
    enabledPortfolioItems(window);
    window->portfolioMenuItem("deletePortfolioAction")->trigger();
    ASSERT_TRUE(alert->answered);
    EXPECT_EQ(alert->text.toStdString(), "Are you sure you wish to delete “Savings”?");
    EXPECT_EQ(alert->defaultButton.toStdString(), "Cancel");
    EXPECT_EQ(split->documentModel()->portfolios.size(), 1u);
    // Cancelling leaves nothing to save, so the window is not marked modified.
    EXPECT_FALSE(window->isWindowModified());
}

// Both workspace windows are listed as checkable items under the titles their windows show, and
// only the first is checked.
TEST_F(MainWindowMenusTest, WindowMenuMinimisesAndListsTheWorkspaceWindows)
{
    MainWindow* first = newWindow();
    MainWindow* second = newWindow();
    // Marked as the sample, the second window is listed as "Sample Workspace" instead of "Untitled
    // Workspace".
    second->setRepresentsSample(true);
    emit first->windowMenu()->aboutToShow();
    const auto actions = first->windowMenu()->actions();
    // Items that are not checkable, such as the network activity item, are not window entries and
    // are left out of the lists.
    EXPECT_TRUE(actions.contains(items().networkActivityWindow));
    QStringList listed, checked;
    for (QAction* action : actions) {
        if (action->isCheckable()) {
            listed << action->text();
            if (action->isChecked())
                checked << action->text();
        }
    }
    EXPECT_EQ(listed, (QStringList{"Untitled Workspace", "Sample Workspace"}));
    EXPECT_EQ(checked, QStringList{"Untitled Workspace"});

    // Choosing a listed window brings it back, also from the Dock.
    itemTitled(first->windowMenu(), "Minimize")->trigger();
    EXPECT_TRUE(first->isMinimized());
    emit second->windowMenu()->aboutToShow();
    itemTitled(second->windowMenu(), "Untitled Workspace")->trigger();
    EXPECT_FALSE(first->isMinimized());
}

// Both help pages open in one shared window whose subtitle follows the page; a missing page is
// presented as an error through the hook, naming the file.
TEST_F(MainWindowMenusTest, HelpPagesAndTheUpdateCheckAlwaysAnswer)
{
    newWindow();
    items().help[0]->trigger();
    auto pages = delegate->application().releaseNotesWindow;
    ASSERT_NE(pages, nullptr);
    EXPECT_TRUE(pages->isVisible());
    EXPECT_EQ(pages->subtitle(), "User Guide");
    items().help[1]->trigger();
    EXPECT_EQ(pages->subtitle(), "Release Notes");
    // With the file removed, the third request reaches the error hook instead of the window.
    QFile::remove(bundle.filePath("ReleaseNotes.html"));
    items().help[1]->trigger();
    EXPECT_EQ(errors, QStringList{"The file “ReleaseNotes.html” couldn’t be opened because there is no such file."});

    // The cases run in order over the same settings: the first relies on no feed URL being stored
    // yet, and each later one overwrites the previous URL.
    struct Case {
        std::optional<QString> feed;
        QString alert;
    };
    QFile feed(dir.filePath("feed.json"));
    ASSERT_TRUE(feed.open(QIODevice::WriteOnly));
    // A feed whose only release is 0.1, which leads to the up-to-date alert.
    feed.write(R"({"releases": [{"version": "0.1"}]})");
    feed.close();
    for (const auto& c : std::vector<Case>{
             {std::nullopt, "Quorvel couldn’t check for updates. / No update feed is configured."},
             {QUrl::fromLocalFile(dir.filePath("missing.json")).toString(), "Quorvel couldn’t check for updates."},
             {QUrl::fromLocalFile(feed.fileName()).toString(), "You’re up to date!"},
         }) {
        if (c.feed)
            defaults.set(*c.feed, Updater::feedURLKey());
        items().checkForUpdates->trigger();
        // The update alerts are free-standing top-level boxes, so alertTexts is called without a
        // window; matching by prefix leaves the rest of each text free.
        ASSERT_TRUE(test::spinUntil([&] {
            const auto texts = alertTexts();
            return std::any_of(texts.begin(), texts.end(),
                               [&](const QString& text) { return text.startsWith(c.alert); });
        })) << c.alert.toStdString()
            << " / shown: " << alertTexts().join("; ").toStdString();
        // Closing the alert and letting events run keeps this case's alert from satisfying the
        // next case's wait.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget))
                widget->close();
        test::spinFor(std::chrono::milliseconds(10));
    }
}

// A workspace package is a directory, yet the open panel must treat it as one document: choosing
// it opens it, a double click chooses it rather than entering it, while a plain folder is walked
// into.
TEST_F(MainWindowMenusTest, OpenPanelChoosesAPackageAsOneDocument)
{
    const QString package = makePackage("Mine.quorvel");
    QDir(dir.path()).mkdir("Folder");

    // Choosing a package opens it; choosing a folder walks into it; walking into a package chooses it.
    {
        // A panel without a window; accepting with the package selected accepts the dialog and
        // records the package's path.
        WorkspaceOpenPanel panel(nullptr, dir.path());
        panel.selectFile(package);
        panel.accept();
        EXPECT_EQ(panel.result(), QDialog::Accepted);
        EXPECT_EQ(panel.chosenPath(), package);
    }
    {
        WorkspaceOpenPanel panel(nullptr, dir.path());
        panel.show();
        panel.selectFile(dir.filePath("Folder"));
        // Accepting with a folder selected moves into the folder and keeps the panel open.
        panel.accept();
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(QDir(panel.directory()).absolutePath(), QDir(dir.filePath("Folder")).absolutePath());
        // A double click on the package.
        panel.setDirectory(dir.path());
        auto* list = panel.findChild<QListView*>("listView");
        ASSERT_NE(list, nullptr);
        auto* files = qobject_cast<QFileSystemModel*>(list->model());
        ASSERT_NE(files, nullptr);
        // The file-system model fills asynchronously, so the test waits until the package has an
        // index before activating it.
        ASSERT_TRUE(test::spinUntil([&] { return files->index(package).isValid(); }));
        // activated is what a double click on the list sends; the panel accepts the package and
        // stays in the parent directory.
        emit list->activated(files->index(package));
        EXPECT_EQ(panel.result(), QDialog::Accepted);
        EXPECT_EQ(panel.chosenPath(), package);
        EXPECT_EQ(QDir(panel.directory()).absolutePath(), QDir(dir.path()).absolutePath());
    }

    // Through the window's File menu: the panel is a sheet on the window, and the opened package is recent.
    MainWindow* window = newWindow();
    // From the File menu the panel opens as a child of the window, and accepting it opens the
    // package in its own window.
    itemTitled(window->fileMenu(), "Open…")->trigger();
    auto* panel = window->findChild<WorkspaceOpenPanel*>();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    panel->selectFile(package);
    panel->accept();
    ASSERT_NE(delegate->documentController().documentForPackage(package), nullptr);
    MainWindow* opened = MainWindow::forDocument(delegate->documentController().documentForPackage(package));
    ASSERT_NE(opened, nullptr);
    // The title is the package name without its extension; [*] is Qt's placeholder for the
    // modified marker.
    EXPECT_EQ(opened->windowTitle(), "Mine[*]");

    // Open Recent fills its items on aboutToShow; the item taken here stays usable after the
    // window closes and reopens the package.
    emit window->openRecentMenu()->aboutToShow();
    QAction* recent = itemTitled(window->openRecentMenu(), "Mine");
    ASSERT_NE(recent, nullptr);
    opened->close();
    recent->trigger();
    EXPECT_NE(delegate->documentController().documentForPackage(package), nullptr);
    // Clear Menu empties the document controller's list, not only the menu.
    itemTitled(window->openRecentMenu(), "Clear Menu")->trigger();
    EXPECT_TRUE(delegate->documentController().recentDocumentPaths().isEmpty());
}

// Of the two paths, only the existing package opens; the missing one is alerted by name, and the
// recent list holds just the opened package's canonical path.
TEST_F(MainWindowMenusTest, WorkspacesNamedOnTheCommandLineOpen)
{
    const QString package = makePackage("Named.quorvel");
    delegate->openFiles({package, dir.filePath("Missing.quorvel")});
    EXPECT_NE(delegate->documentController().documentForPackage(package), nullptr);
    EXPECT_EQ(delegate->documentController().documents().size(), 1u);
    ASSERT_TRUE(test::spinUntil([&] { return !alertTexts().isEmpty(); }));
    EXPECT_TRUE(alertTexts().front().startsWith("The workspace “Missing.quorvel” could not be opened."))
        << alertTexts().front().toStdString();
    EXPECT_EQ(delegate->documentController().recentDocumentPaths(),
              QStringList{QFileInfo(package).canonicalFilePath()});
}

// Each package opens with a different fault; the alert must name the package and the fault, no
// document may stay open, and the package's entries must be unchanged.
TEST_F(MainWindowMenusTest, AWorkspaceThatCannotBeOpenedIsAlertedWithTheItemAndWhatIsWrong)
{
    const QString linked = makePackage("Linked.quorvel");
    // The database is moved out and linked back, so the package holds a symbolic link where its
    // database file was.
    ASSERT_TRUE(QFile::rename(linked + "/LocalPortfolios.sqlite3", dir.filePath("Elsewhere.sqlite3")));
    ASSERT_TRUE(QFile::link(dir.filePath("Elsewhere.sqlite3"), linked + "/LocalPortfolios.sqlite3"));
    const QString interval = makePackage("Interval.quorvel");
    // An ASSERT inside the lambda ends only the lambda on failure, not the test.
    const auto writeProperties = [](const QString& package, const QByteArray& json) {
        QFile file(package + "/General.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(json);
    };
    // A quote interval of zero days, which the reader rejects and reports with its place in the
    // JSON.
    writeProperties(interval, R"({"lastTradingScenarioSettings":{"batchScenario":{"fromDateComponents":{},)"
                              R"("toDateComponents":{},"quoteInterval":{"day":0},"initialInvestment":1}}})");
    const QString marked = makePackage("Marked.quorvel");
    // Properties whose contents are not JSON, so the parser reports where it failed.
    writeProperties(marked, "\xEF\xBB\xBFwatchlist");
    // A row the application never writes, of a portfolio whose name holds a NUL and an escape sequence.
    const QString named = makePackage("Controls.quorvel");
    {
        // The row is written with raw SQL, past any checks the application applies. Passing the
        // length 7 keeps the embedded NUL instead of ending the string at it, and the share factor
        // 3 is neither 1 nor a power of ten.
        SQLiteDatabase database(named + "/LocalPortfolios.sqlite3");
        database.open();
        database.executeUpdate("INSERT INTO portfolios (name, dateCreated, primaryCurrency, sharesFactor) "
                               "VALUES (?, ?, 840, 3);",
                               {QString::fromUtf16(u"a\0b\x1b[2J", 7), Date(1704067200)});
        // The database must close cleanly so the row is on disk before the package is opened.
        ASSERT_TRUE(database.close());
    }

    struct Case {
        QString package;
        QString says;
    };
    const std::vector<Case> cases = {
        {linked, "because its portfolio database “LocalPortfolios.sqlite3” is a symbolic link to “" +
                     dir.filePath("Elsewhere.sqlite3") + "”, not a file of the workspace itself."},
        {interval, "because its general properties “General.json” could not be read. The quote interval {\"day\":0} "
                   "at \"lastTradingScenarioSettings.batchScenario.quoteInterval\" is none of the intervals"},
        {marked, "because its general properties “General.json” could not be read. The data is not valid JSON at "
                 "offset 3: Invalid value."},
        {named, "holds the portfolio “a\\u0000b\\u001b[2J” (row 1 of portfolios) whose share factor 3 is not 1 or a "
                "larger power of ten up to 10^18."},
    };
    for (const Case& c : cases) {
        // Listed before opening, with system entries included, so a failed open is shown to leave
        // the package's entries as they were.
        const auto before = QDir(c.package).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        delegate->openFiles({c.package});
        ASSERT_TRUE(test::spinUntil([&] { return !alertTexts().isEmpty(); })) << c.says.toStdString();
        const QString alert = alertTexts().front();
        // The alert's text names the package's file name, and its informative text repeats it with
        // the full path and the fault.
        EXPECT_TRUE(alert.startsWith("The workspace “" + QFileInfo(c.package).fileName() +
                                     "” could not be opened. / The workspace “" + c.package + "” could not be opened "))
            << alert.toStdString();
        EXPECT_TRUE(alert.contains(c.says)) << alert.toStdString();
        EXPECT_TRUE(delegate->documentController().documents().empty());
        EXPECT_EQ(QDir(c.package).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), before);
        // Closing the alert keeps it from satisfying the next case's wait.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(widget))
                widget->close();
    }
}

// A write that fails because the process file-size limit is reached must be alerted on the sheet,
// keep the sheet and what was typed, and succeed once the limit is lifted.
TEST_F(MainWindowMenusTest, AChangeThatMeetsTheFileSizeLimitSaysSoAndTheWindowGoesOn)
{
    MainWindow* window = newWindow();
    const auto portfolio = addPortfolio(window, "Savings");
    portfolio->manager.lock()->addTransactions({transfer("1000", day(2024, 1, 2))}, portfolio, nullptr);
    auto* split = window->splitViewController();
    split->masterSourceViewController()->portfoliosTableView()->selectRow(0, false);
    auto* pane = dynamic_cast<PortfolioViewController*>(split->currentDetailViewController());
    ASSERT_NE(pane, nullptr);
    // The menu offers a new transaction only with the portfolio's pane showing.
    ASSERT_TRUE(enabledPortfolioItems(window).contains("createTransactionAction"));
    window->portfolioMenuItem("createTransactionAction")->trigger();
    auto* sheet = qobject_cast<EditTransactionViewController*>(pane->presentedSheet());
    ASSERT_NE(sheet, nullptr);
    // A deposit typed into the sheet.
    sheet->transactionModePopUpButton->setCurrentIndex(3);
    emit sheet->transactionModePopUpButton->activated(3);
    sheet->totalAmountField->setText("250");
    emit sheet->totalAmountField->editingFinished();
    ASSERT_TRUE(sheet->goButton->isEnabled());

    // No file of this process may grow past its first byte while the button is pressed. The signal that
    // would end the process is ignored, as the application ignores it.
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = limit;
    lowered.rlim_cur = 1;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    QTest::mouseClick(sheet->goButton, Qt::LeftButton);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler);

    // The alert shows the database in the document's working directory, written with native
    // separators.
    const QString database = QDir::toNativeSeparators(
        delegate->documentController().documents().front()->workingDirectoryPath() + "/LocalPortfolios.sqlite3");
    // Exactly one alert, shown as a sheet on the transaction sheet.
    ASSERT_EQ(alertTexts(sheet).size(), 1);
    EXPECT_EQ(alertTexts(sheet).front(),
              "The database “" + database +
                  "” could not be written because it has reached the largest file size allowed here (disk I/O error: "
                  "File too large). Raise the file-size limit, then try again. / ")
        << alertTexts(sheet).front().toStdString();
    // Still one transaction: the failed write recorded nothing.
    EXPECT_EQ(portfolio->transactions().size(), 1u);
    EXPECT_EQ(pane->presentedSheet(), sheet) << "the sheet stays open with what was typed";

    // With room again the same sheet records the deposit.
    for (QMessageBox* box : sheet->findChildren<QMessageBox*>())
        box->close();
    QTest::mouseClick(sheet->goButton, Qt::LeftButton);
    EXPECT_EQ(pane->presentedSheet(), nullptr);
    ASSERT_EQ(portfolio->transactions().size(), 2u);
    EXPECT_TRUE(portfolio->transactions().back()->basic.description().contains("250"))
        << portfolio->transactions().back()->basic.description().toStdString();
}

// A second, windowless copy of the application saves the same package first; the window's save
// must then ask, and each answer must keep exactly what it promises.
TEST_F(MainWindowMenusTest, SavingOverAWorkspaceAnotherCopySavedAsksAndEachAnswerKeepsWhatItSays)
{
    // Another copy of the application: documents of their own on the same packages, without windows.
    delegate->documentController();
    // The copied services have no window factory, so the second controller opens documents without
    // windows.
    auto otherServices = std::make_shared<WorkspaceServices>(*delegate->application().services);
    otherServices->makeWindow = nullptr;
    WorkspaceDocumentController otherCopy(otherServices);
    // Creates the portfolio in the first manager, stores its name through updatePortfolio, and
    // appends it to the document's model.
    const auto name = [](const std::shared_ptr<WorkspaceDocument>& document, const QString& portfolioName) {
        const auto& manager = document->model()->portfolioManagers.at(0);
        const auto portfolio = manager->createPortfolio(currency("USD"));
        portfolio->name = portfolioName;
        manager->updatePortfolio(portfolio);
        document->model()->portfolios.push_back(portfolio);
    };
    // Reads the package from disk into a new windowless document, so it shows what was saved and
    // not what is in memory.
    const auto portfoliosIn = [&](const QString& package) {
        WorkspaceDocument reader(otherServices);
        reader.read(package, WorkspaceDocument::typeName());
        QStringList names;
        for (const auto& portfolio : reader.model()->portfolios)
            names << portfolio->name;
        return names;
    };
    // Maps each file, hidden ones included, to its bytes, so two snapshots compare the package
    // byte for byte; unreadable files get a marker instead of failing.
    const auto filesOf = [](const QString& package) {
        std::map<QString, QByteArray> files;
        for (const QString& file : QDir(package).entryList(QDir::Files | QDir::Hidden)) {
            QFile in(package + "/" + file);
            files[file] = in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray("<unreadable>");
        }
        return files;
    };

    struct Case {
        const char* answer;
        bool byClosing; // the window closed with unsaved changes, answering "Save" first
    };
    // Cancel is checked on the closing path, which first asks whether to save, while the other two
    // answers are checked on File ▸ Save.
    for (const Case& c : {Case{"Cancel", true}, Case{"Save Anyway", false}, Case{"Save As…", false}}) {
        const std::string context = std::string(c.answer) + (c.byClosing ? ", closing" : ", saving");
        // For Cancel on the closing path: "Shared closed" plus the answer's first four letters,
        // "Canc", gives "Shared closedCanc".
        const QString title = QString("Shared %1").arg(c.byClosing ? "closed" : "saved") + QString(c.answer).left(4);
        const QString package = makePackage(title + ".quorvel");
        MainWindow* window = MainWindow::openDocumentAtPath(*delegate, package);
        ASSERT_NE(window, nullptr);
        const auto document = window->document();
        // The other copy opened the package too; it adds a portfolio and saves first.
        const auto other = otherCopy.openDocument(package);
        name(other, "Alpha");
        otherCopy.saveDocument(other);
        otherCopy.closeDocument(other);
        const auto savedByTheOther = filesOf(package);
        // Beta goes into the window's own document; setting the model again and updating the
        // change count marks the window edited.
        name(document, "Beta");
        window->splitViewController()->setDocumentModel(document->model());
        window->updateChangeCount();

        // Each alert answered in turn; the save panel, should one come, answered with a new place.
        QStringList answers = c.byClosing ? QStringList{"Save", c.answer} : QStringList{c.answer};
        const QString elsewhere = dir.filePath(title + " mine.quorvel");
        QStringList asked;
        QStringList sheetFaults;
        QTimer driver;
        // Every 5 ms: a visible save panel gets the new path and is accepted; a visible message
        // box is answered once, and the answered property keeps the same box from being answered
        // again on a later tick.
        QObject::connect(&driver, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* panel = qobject_cast<QFileDialog*>(modal); panel && panel->isVisible()) {
                panel->selectFile(elsewhere);
                static_cast<QDialog*>(panel)->accept();
                return;
            }
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box || !box->isVisible() || answers.isEmpty() || box->property("answered").toBool())
                return;
            box->setProperty("answered", true);
            asked << box->text() + " / " + box->informativeText();
            // Only the conflict alert is checked for form: a window-modal child of the window,
            // exactly its three buttons sorted so their order does not matter, Save As… as
            // default, and each control drawing its text.
            if (box->text().contains("changed by another application")) {
                // A sheet on the window, drawn with its three answers, the safe one the default.
                if (box->windowModality() != Qt::WindowModal || box->parentWidget() != window)
                    sheetFaults << "not a sheet on the window";
                QStringList buttons;
                for (QAbstractButton* button : box->buttons())
                    buttons << button->text();
                buttons.sort();
                if (buttons != QStringList{"Cancel", "Save Anyway", "Save As…"})
                    sheetFaults << "buttons: " + buttons.join(", ");
                if (!box->defaultButton() || box->defaultButton()->text() != "Save As…")
                    sheetFaults << "default button";
                for (const std::string& fault : test::controlsNotShowingTheirText(test::grabWindow(box), box))
                    sheetFaults << QString::fromStdString(fault);
            }
            const QString answer = answers.takeFirst();
            for (QAbstractButton* button : box->buttons())
                if (button->text() == answer) {
                    button->click();
                    return;
                }
            // An unmatched answer rejects the box so the modal loop still ends.
            box->reject();
        });
        driver.start(5);
        QPointer<MainWindow> watched(window);
        // Closing reports whether the window closed; the Save path always counts as not closed.
        const bool closed = c.byClosing ? window->close() : (itemTitled(window->fileMenu(), "Save")->trigger(), false);
        // Stopped only once the call returns, since all the alerts and the panel run inside it.
        driver.stop();

        const QString changed = "The workspace “" + title +
                                "” was changed by another application since you opened or last saved it. / If you "
                                "save anyway, the other application’s changes are lost. To keep both, save your "
                                "version as a new workspace.";
        const QString prompt = "Do you want to save the changes made to the workspace “" + title +
                               "”? / Your changes will be lost if you don’t save them.";
        // The alerts, in the order asked: the close prompt first when closing, then the conflict
        // alert.
        EXPECT_EQ(asked.join("\n").toStdString(), (c.byClosing ? prompt + "\n" + changed : changed).toStdString())
            << context;
        EXPECT_TRUE(sheetFaults.isEmpty()) << context << ": " << sheetFaults.join("; ").toStdString();
        EXPECT_TRUE(answers.isEmpty()) << context;

        const std::string answer = c.answer;
        // Cancel saves nothing: the package stays as the other copy left it and the window keeps
        // its unsaved Beta.
        if (answer == "Cancel") {
            // Nothing saved, nothing lost: the package as the other copy left it, the changes still unsaved.
            EXPECT_FALSE(closed) << context;
            EXPECT_TRUE(filesOf(package) == savedByTheOther) << context << ": the package changed";
            ASSERT_TRUE(watched) << context;
            EXPECT_TRUE(window->isVisible()) << context;
            EXPECT_TRUE(window->isDocumentEdited()) << context;
            EXPECT_EQ(document->model()->portfolios.back()->name.toStdString(), "Beta") << context;
            // Closed directly, without prompting, so the next case starts with no open document.
            delegate->documentController().closeDocument(document);
        } else if (answer == "Save Anyway") {
            // This window's workspace in place of the other copy's.
            EXPECT_EQ(portfoliosIn(package).join(", ").toStdString(), "Beta") << context;
            EXPECT_EQ(document->filePath().value_or("").toStdString(), package.toStdString()) << context;
            EXPECT_FALSE(window->isDocumentEdited()) << context;
            delegate->documentController().closeDocument(document);
        } else {
            // A whole workspace at the new place; the other copy's package untouched.
            EXPECT_EQ(portfoliosIn(elsewhere).join(", ").toStdString(), "Beta") << context;
            EXPECT_TRUE(filesOf(elsewhere).count("General.json")) << context;
            EXPECT_TRUE(filesOf(package) == savedByTheOther) << context << ": the package changed";
            EXPECT_EQ(portfoliosIn(package).join(", ").toStdString(), "Alpha") << context;
            EXPECT_EQ(document->filePath().value_or("").toStdString(), elsewhere.toStdString()) << context;
            EXPECT_EQ(window->windowTitle().toStdString(), (title + " mine[*]").toStdString()) << context;
            EXPECT_FALSE(window->isDocumentEdited()) << context;
            delegate->documentController().closeDocument(document);
        }
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}

// File ▸ Quit with unsaved changes asks about the workspace by the name its window goes by: the draft's, the
// sample's, or the package's.
TEST_F(MainWindowMenusTest, QuitAsksAboutTheWorkspaceByTheNameItsWindowShows)
{
    auto& controller = delegate->documentController();
    {
        const auto draft = controller.newDocument();
        controller.saveDocumentAs(draft, bundle.filePath("Sample.quorvel"));
        controller.closeDocument(draft);
    }
    const QString package = makePackage("Retirement Plan.quorvel");
    struct Case {
        const char* workspace;
        std::function<MainWindow*()> open;
        const char* name;
    };
    const std::vector<Case> cases{
        {"new", [&] { return newWindow(); }, "Untitled Workspace"},
        {"sample",
         [&] {
             delegate->openSampleDocument();
             // Null when nothing opened, so the ASSERT below reports the case instead of
             // dereferencing an empty list.
             return controller.documents().empty() ? nullptr : MainWindow::forDocument(controller.documents().back());
         },
         "Sample Workspace"},
        {"saved", [&] { return MainWindow::openDocumentAtPath(*delegate, package); }, "Retirement Plan"},
    };
    for (const Case& c : cases) {
        MainWindow* window = c.open();
        ASSERT_NE(window, nullptr) << c.workspace;
        window->show();
        addPortfolio(window, "Savings");
        // Adding a portfolio and updating the change count marks the window edited, so Quit must
        // ask.
        window->updateChangeCount();
        QString title = window->windowTitle();
        // The modified placeholder is stripped so the title compares with the name the prompt
        // uses.
        title.remove("[*]");
        EXPECT_EQ(title.toStdString(), c.name) << c.workspace;

        // Cancel stops the quit, so the window stays with its changes.
        const auto prompt = answerNextAlert(QStringLiteral("Cancel"));
        itemTitled(window->fileMenu(), "Quit")->trigger();
        ASSERT_TRUE(prompt->answered) << c.workspace;
        EXPECT_EQ(prompt->text.toStdString(),
                  "Do you want to save the changes made to the workspace “" + title.toStdString() + "”?")
            << c.workspace;
        // Cancelled: the window stays with its changes.
        EXPECT_TRUE(window->isVisible()) << c.workspace;
        EXPECT_TRUE(window->isDocumentEdited()) << c.workspace;
        // Closed directly without asking, so the next case and teardown meet no further prompt.
        controller.closeDocument(window->document());
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
}
