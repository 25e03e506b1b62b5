// The delegate's start-up, menus and shared quote provider, over isolated settings, resources and cache, with
// workspaces whose windows open offscreen.
#include "AppDelegate.h"
#include "AppDelegateApplication.h"
#include "Bundle.h"
#include "CacheQuoteProvider.h"
#include "EventLoop.h"
#include "MainSplitViewController.h"
#include "MainWindow.h"
#include "ModelTestValues.h"
#include "PortfolioManager.h"
#include "QuoteDataSourceDidChange.h"
#include "ReleaseNotesViewController.h"
#include "SQLiteDatabase.h"
#include "SQLiteResultSet.h"
#include "ScriptedQuoteProvider.h"
#include "SettingsViewController.h"
#include "SmartQuoteProvider.h"
#include "SwitchableQuoteProvider.h"
#include "TestBundle.h"
#include "../quotes/SqliteShell.h"
#include "WorkspaceDocumentController.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using DataSource = SwitchableQuoteProvider::DataSource;

namespace {

// Each test gets its own temporary folder holding the settings file, the resource bundle and the
// quote cache. The delegate is built over these, and its application hooks are replaced so that
// alerts, notices, errors and file opens are recorded into string lists instead of being shown.
class AppDelegateLaunchTest : public ::testing::Test {
protected:
    // Only three pages are written into the bundle. Sample.quorvel and ReleaseNotes.html are left
    // out, so a first launch and the release-notes item both meet a missing file unless a test
    // writes one.
    void SetUp() override
    {
        // Every path below is built from this folder, so the test stops here when the folder could
        // not be made.
        ASSERT_TRUE(dir.isValid());
        // The title of this page is what the page window's subtitle shows for the welcome page.
        // The guide has no title, so its subtitle is its file name.
        bundle.write("Welcome.html", "<html><head><title>Welcome to Quorvel</title></head><body>Hi</body></html>");
        bundle.write("Legal.html", "<html><body>Terms</body></html>");
        bundle.write("UserGuide.html", "<html><body>Guide</body></html>");
        makeDelegate();
        // Observing with a null sender counts posts from any sender. Tests compare `posts` with a
        // value taken after launch, because a launch posts once itself.
        observer = QuoteDataSourceDidChange::observe(nullptr, [this](const auto&) { ++posts; });
    }

    // Members are destroyed in reverse declaration order, which would destroy the observer token
    // before the delegate. Resetting the delegate here destroys it, with its documents and
    // providers, while the observer is still registered.
    void TearDown() override { delegate.reset(); }

    // A delegate as a new run of the application sees it: same settings, resources and cache file.
    void makeDelegate()
    {
        // The old delegate is destroyed before the new one is built, so two delegates never share
        // the settings and cache file at the same time.
        delegate.reset();
        delegate = std::make_unique<AppDelegate>(defaults);
        // The hooks belong to this delegate's application object, so they are set again for every
        // delegate that makeDelegate builds.
        auto& hooks = delegate->application().hooks;
        // A scripted provider stands in for the web service, so no test reaches the network.
        // `sourcesMade` counts how often one is asked for.
        hooks.makeSourceProvider = [this] {
            ++sourcesMade;
            return std::make_shared<test::ScriptedQuoteProvider>();
        };
        // The same path is given to every delegate, so a later delegate opens the same cache file,
        // as a new run of the application would.
        hooks.cacheFilePath = dir.filePath("cache.sqlite3");
        // Alerts and notices are recorded as "message / informative", the form the expected
        // strings below are written in.
        hooks.showAlert = [this](const QString& message, const QString& informative) {
            alerts << message + " / " + informative;
        };
        // Returns no widget, so no notice window appears while tests run.
        hooks.showNotice = [this](const QString& message, const QString& informative) -> QWidget* {
            notices << message + " / " + informative;
            return nullptr;
        };
        hooks.presentError = [this](const QString& description) { errors << description; };
        // Records only the file name and reports success. The help test expects this never to be
        // called, because pages show in the application's own window.
        hooks.openFile = [this](const QString& path) {
            opened << QFileInfo(path).fileName();
            return true;
        };
        // Setting this to false makes the delegate behave as in real use: it asks for the shared
        // provider and builds its switchable provider and cache. Network monitoring being enabled
        // lets the diagnostic test decide the data-source menu through the settings.
        hooks.isRunningUnderTest = false;
        hooks.isNetworkMonitoringDisabled = false;
    }

    // Reads through the current delegate, so after makeDelegate it yields the new delegate's
    // items.
    AppDelegate::Application::MenuItems& items() { return delegate->application().menuItems; }
    // Returns the texts of the checked data-source items in menu order. The tests expect exactly
    // one of them.
    QStringList checkedDataSources()
    {
        QStringList checked;
        for (QAction* item : {items().dataSourceBoth, items().dataSourceNetwork, items().dataSourceCache})
            if (item->isChecked())
                checked << item->text();
        return checked;
    }
    // Returns the texts of the checked price-adjustment items in menu order. The tests expect
    // exactly one of them.
    QStringList checkedPriceAdjustments()
    {
        QStringList checked;
        for (QAction* item :
             {items().priceAdjustmentMarket, items().priceAdjustmentSplits, items().priceAdjustmentSplitsAndDivs})
            if (item->isChecked())
                checked << item->text();
        return checked;
    }
    // With a last version of "1" recorded, the launch is not a first launch. It then neither opens
    // the sample workspace nor the welcome page, so the missing sample adds no error.
    void launchAgain()
    {
        delegate->setLastAppBundleVersion("1"); // not a first launch
        delegate->applicationDidFinishLaunching();
    }

    // Declared first, so it exists before the bundle and the settings use its paths, and it is
    // destroyed after them.
    QTemporaryDir dir;
    test::TestBundle bundle{dir.filePath("Resources")};
    // The settings file outlives makeDelegate, so a new delegate reads what the previous one
    // stored.
    UserDefaults defaults{dir.filePath("settings.ini")};
    std::unique_ptr<AppDelegate> delegate;
    NotificationCenter::ObserverToken observer;
    int posts = 0;
    int sourcesMade = 0;
    QStringList alerts, notices, errors, opened;
};

} // namespace

TEST_F(AppDelegateLaunchTest, FirstLaunchOpensTheSampleWorkspaceAndTheWelcomePageOnlyOnce)
{
    // The sample workspace the application ships.
    auto& controller = delegate->documentController();
    // The shipped sample is made by saving a new workspace into the bundle under the name the
    // launch looks for. It is then closed, so the launch starts with no documents open.
    const auto draft = controller.newDocument();
    controller.saveDocumentAs(draft, bundle.filePath("Sample.quorvel"));
    controller.closeDocument(draft);

    // A new delegate over the same settings, in which no last version is recorded yet, so this
    // launch counts as a first launch.
    makeDelegate();
    delegate->applicationDidFinishLaunching();
    ASSERT_EQ(delegate->documentController().documents().size(), 1u);
    // Opened as an untitled workspace, so that saving never writes into the application's files; its window
    // says it is the sample.
    EXPECT_FALSE(delegate->documentController().documents()[0]->filePath());
    EXPECT_EQ(MainWindow::forDocument(delegate->documentController().documents()[0])->windowTitle(),
              "Sample Workspace[*]");
    // The welcome window appears only later, so the event loop is spun until it exists.
    ASSERT_TRUE(test::spinUntil([&] { return delegate->application().releaseNotesWindow != nullptr; }));
    EXPECT_EQ(delegate->application().releaseNotesWindow->subtitle(), "Welcome to Quorvel");
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();

    // Terminating records the running bundle version as the last one. That is what makes the next
    // launch skip both the sample workspace and the welcome page.
    delegate->applicationWillTerminate();
    EXPECT_EQ(delegate->lastAppBundleVersion(), AppDelegate::appBundleVersion());
    makeDelegate();
    delegate->applicationDidFinishLaunching();
    // Spinning gives anything the launch queued time to run before the test checks that nothing
    // opened.
    test::spinFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(delegate->documentController().documents().empty());
    EXPECT_EQ(delegate->application().releaseNotesWindow, nullptr);
}

// No sample is written here, so the first launch reports the missing file through presentError, in
// the usual missing-file wording.
TEST_F(AppDelegateLaunchTest, MissingSampleWorkspaceIsReportedAsAMissingFile)
{
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(errors, QStringList{"The file “Sample.quorvel” couldn’t be opened because there is no such file."});
}

TEST_F(AppDelegateLaunchTest, DiagnosticToolsDecideTheDataSourceMenuAndTheNetworkWindow)
{
    // With monitoring disabled, the data-source menu and the network-activity item are hidden and
    // no window controller is made.
    delegate->application().hooks.isNetworkMonitoringDisabled = true;
    launchAgain();
    EXPECT_FALSE(items().dataSourceParent->isVisible());
    EXPECT_FALSE(items().networkActivityWindow->isVisible());
    EXPECT_EQ(delegate->application().networkActivityWindowController, nullptr);
    // Called with no controller, to show that the call does nothing.
    delegate->showNetworkActivity(); // nothing to show

    // With monitoring on, a window visible at the last quit comes back, behind the others.
    makeDelegate();
    // These settings are stored in the settings file, so launchAgain on the new delegate reads
    // them.
    delegate->setDiagnosticToolsEnabled(true);
    delegate->setShowNetworkActivityWindow(true);
    launchAgain();
    EXPECT_TRUE(items().dataSourceParent->isVisible());
    EXPECT_TRUE(items().networkActivityWindow->isVisible());
    auto window = delegate->application().networkActivityWindowController;
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    // Terminating stores whether the network window is visible: true while it is open, and false
    // after a second termination once it is closed.
    delegate->applicationWillTerminate();
    EXPECT_TRUE(delegate->showNetworkActivityWindow());
    window->close();
    delegate->applicationWillTerminate();
    EXPECT_FALSE(delegate->showNetworkActivityWindow());
}

TEST_F(AppDelegateLaunchTest, DataSourceChoiceSwitchesEveryOpenWorkspace)
{
    launchAgain();
    EXPECT_EQ(checkedDataSources(), QStringList{"Network and Cache"});
    // The launch itself posts exactly one data-source change.
    const int postsAtLaunch = posts;
    EXPECT_EQ(postsAtLaunch, 1);
    delegate->documentController().newDocument();
    delegate->documentController().newDocument();
    const auto providers = delegate->switchableQuoteProviders();
    ASSERT_EQ(providers.size(), 2u);
    EXPECT_EQ(providers[0], providers[1]) << "one provider shared by every workspace";

    // Choosing Cache Only switches the one shared provider for both workspaces and posts once. It
    // makes no new source provider, so `sourcesMade` stays at one.
    items().dataSourceCache->trigger();
    EXPECT_EQ(providers[0]->dataSource(), DataSource::cacheOnly);
    EXPECT_EQ(checkedDataSources(), QStringList{"Cache Only"});
    EXPECT_EQ(posts, postsAtLaunch + 1);
    EXPECT_EQ(sourcesMade, 1);

    // Chosen again, the checked item stays checked (a checkable item unchecks itself when triggered).
    items().dataSourceCache->trigger();
    EXPECT_EQ(checkedDataSources(), QStringList{"Cache Only"});
    EXPECT_EQ(providers[0]->dataSource(), DataSource::cacheOnly);
}

TEST_F(AppDelegateLaunchTest, PriceAdjustmentIsStoredAsTheItemTagAndAlwaysOneItemIsChecked)
{
    launchAgain();
    // With nothing stored in the settings, the adjustment is adjustedForSplits.
    EXPECT_EQ(delegate->quotePriceAdjustment(), QuoteQuery::PriceAdjustment::adjustedForSplits);
    EXPECT_EQ(checkedPriceAdjustments(), QStringList{"Adjusted for Splits"});
    const int postsAtLaunch = posts;

    // The setting stored is the item's data tag, read back as an int.
    items().priceAdjustmentMarket->trigger();
    EXPECT_EQ(defaults.object(AppDelegate::priceAdjustmentUserDefaultsKey()).toInt(),
              items().priceAdjustmentMarket->data().toInt());
    EXPECT_EQ(delegate->quotePriceAdjustment(), QuoteQuery::PriceAdjustment::marketNominal);
    EXPECT_EQ(checkedPriceAdjustments(), QStringList{"Market Prices"});
    EXPECT_EQ(posts, postsAtLaunch + 1);

    // Stores a value other than the market item's tag. After the menu is refreshed from the
    // settings, the Splits item is the one checked, and no post follows: refreshing the items
    // announces nothing.
    defaults.set(9, AppDelegate::priceAdjustmentUserDefaultsKey());
    delegate->updatePriceAdjustmentItems();
    EXPECT_EQ(checkedPriceAdjustments(), QStringList{"Adjusted for Splits"});
    EXPECT_EQ(posts, postsAtLaunch + 1);
}

TEST_F(AppDelegateLaunchTest, HelpPagesOpenInTheOnePageWindow)
{
    items().help[0]->trigger();
    // A QPointer becomes null when the window is deleted, which lets the test wait for the close
    // to take effect.
    QPointer<ReleaseNotesViewController> first = delegate->application().releaseNotesWindow;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->subtitle(), "UserGuide.html");
    items().help[1]->trigger(); // release notes: not shipped here
    EXPECT_TRUE(opened.isEmpty()) << "pages show without a browser";
    EXPECT_EQ(errors, QStringList{"The file “ReleaseNotes.html” couldn’t be opened because there is no such file."});

    // The legal and welcome pages reuse the window already open, so only one page window exists at
    // a time.
    delegate->showHelpPage(AppDelegate::HelpPage::legal);
    EXPECT_EQ(delegate->application().releaseNotesWindow, first);
    delegate->showHelpPage(AppDelegate::HelpPage::welcome);
    EXPECT_EQ(delegate->application().releaseNotesWindow, first);
    EXPECT_EQ(first->subtitle(), "Welcome to Quorvel");
    // Closing deletes the window. The next page shown then gets a new one.
    first->close();
    ASSERT_TRUE(test::spinUntil([&] { return first.isNull(); })); // gone once closed
    delegate->showHelpPage(AppDelegate::HelpPage::legal);
    EXPECT_NE(delegate->application().releaseNotesWindow, nullptr);
}

TEST_F(AppDelegateLaunchTest, EmptyingTheCacheDeletesEveryRowAndStopsAtAFailure)
{
    launchAgain();
    delegate->documentController().newDocument();
    delegate->documentController().newDocument();
    auto providers = delegate->switchableQuoteProviders();
    ASSERT_EQ(providers.size(), 2u);
    // Both workspaces share one provider, so this is the cache database both of them use.
    auto& database = providers[0]->smartQuoteProvider()->cacheProvider()->database();
    // Plants an entry in the in-memory id-to-row map, so the test can see that emptying clears the
    // map as well as the tables.
    providers[0]->smartQuoteProvider()->cacheProvider()->equityRowIdsById()[QStringLiteral("X")] = 7;
    const int postsBefore = posts;

    items().emptyCache->trigger();
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_TRUE(providers[0]->smartQuoteProvider()->cacheProvider()->equityRowIdsById().empty());
    {
        auto rows = database.executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM quotes"));
        ASSERT_TRUE(rows.next());
        EXPECT_EQ(rows.int64ForColumn("n"), 0);
    }
    EXPECT_EQ(posts, postsBefore + 1);

    // Dropping a table makes the next emptying fail. The error names that table, and `posts` stays
    // the same, so the delegate posts only after a successful emptying.
    database.executeStatements(QStringLiteral("DROP TABLE events;"));
    delegate->emptyCache();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("events")) << errors[0].toStdString();
    EXPECT_EQ(posts, postsBefore + 1) << "nothing posted after a failure";
}

// Another program (the sqlite3 shell) holding the cache file's lock neither holds the window nor disables the cache:
// the cache opens, and Empty Quote Cache empties it, once the lock is free, with a notice meanwhile; and at quit what
// still waits is not stored, which a line says.
TEST_F(AppDelegateLaunchTest, AnotherProgramsLockOnTheCacheIsWaitedForOffTheWindowWithANoticeMeanwhile)
{
    const QString file = *delegate->application().hooks.cacheFilePath;
    auto shell = std::make_unique<test::SqliteShell>(file, dir.filePath("shell.txt"));
    // An exclusive transaction held by the shell keeps the cache from being opened at launch or
    // when a workspace is made.
    ASSERT_TRUE(shell->run("BEGIN EXCLUSIVE;")) << shell->printed().toStdString();
    launchAgain();
    QElapsedTimer opening;
    opening.start();
    delegate->documentController().newDocument();
    // The bound shows that making the workspace did not wait on the lock.
    EXPECT_LT(opening.elapsed(), 2500) << "waited for the lock"; // it gave up after 5 s
    EXPECT_TRUE(alerts.isEmpty()) << alerts.join("; ").toStdString();
    EXPECT_EQ(notices, QStringList{"The quote cache is in use by another program. / Quotes come from the network alone "
                                   "until the other program lets the cache go; Quorvel then uses it again."});
    const auto providers = delegate->switchableQuoteProviders();
    ASSERT_EQ(providers.size(), 1u);
    const auto cache = providers[0]->smartQuoteProvider()->cacheProvider();
    EXPECT_FALSE(cache->isOpen());
    // Destroying the shell frees the lock. The cache then opens on its own, so the test spins
    // until it is open.
    shell.reset();
    ASSERT_TRUE(test::spinUntil([&] { return cache->isOpen(); }));

    const auto equity = cache->equityInfo(QStringLiteral("ABC"));
    const QuoteQuery query{equity,
                           {Date(0), Date(86'400)},
                           QuoteQuery::Quotes{QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal}};
    // A one-bar answer covering the query's whole date range, stored first while the cache is
    // free.
    Quote bar;
    bar.fromDate = query.dateRange.lowerBound;
    bar.toDate = query.dateRange.upperBound;
    bar.close = Decimal(7);
    const QuoteFetchResult answer{std::vector<Quote>{bar}, QuoteQuery::PriceAdjustment::marketNominal, std::nullopt,
                                  query.dateRange};
    const auto quoteCount = [&] {
        auto rows = cache->database().executeQuery(QStringLiteral("SELECT COUNT(*) AS n FROM quotes"));
        return rows.next() ? rows.int64ForColumn("n").value_or(-1) : -1;
    };
    cache->storeFetchResult(answer, query);
    shell = std::make_unique<test::SqliteShell>(file, dir.filePath("shell2.txt"));
    // The shell's immediate transaction holds SQLite's write lock, so a store that will not wait
    // is left for later.
    ASSERT_TRUE(shell->run("BEGIN IMMEDIATE;")) << shell->printed().toStdString();
    EXPECT_EQ(cache->storeFetchResultWithoutWaiting(answer, query), CacheQuoteProvider::Written::later);
    const int postsBefore = posts;
    QElapsedTimer emptying;
    emptying.start();
    // Emptying while the lock is held returns within the bound, posts once and adds a second
    // notice saying the cache is emptied once the lock is free.
    delegate->emptyCache();
    EXPECT_LT(emptying.elapsed(), 2500) << "waited for the lock";
    EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
    EXPECT_EQ(posts, postsBefore + 1);
    ASSERT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[1], "The quote cache is in use by another program. / It is emptied as soon as the other "
                          "program lets it go; until then no quote is read from it.");
    shell.reset();
    // Once the lock is released, the test waits until the cache reads again and holds no quotes.
    // After a further pause the store left for later before the emptying must still not have been
    // written.
    EXPECT_TRUE(test::spinUntil([&] { return cache->isReadable(*equity) && quoteCount() == 0; }));
    test::spinFor(std::chrono::milliseconds(300));
    EXPECT_EQ(quoteCount(), 0) << "emptied for good";

    shell = std::make_unique<test::SqliteShell>(file, dir.filePath("shell3.txt"));
    ASSERT_TRUE(shell->run("BEGIN IMMEDIATE;")) << shell->printed().toStdString();
    EXPECT_EQ(cache->storeFetchResultWithoutWaiting(answer, query), CacheQuoteProvider::Written::later);
    // Standard output is captured to read what termination prints about stores still waiting on
    // the lock.
    testing::internal::CaptureStdout();
    delegate->applicationWillTerminate();
    // The store above, and any the watchlist's refresh left meanwhile.
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("Quote cache database is still in use by another program: "), std::string::npos) << said;
    EXPECT_NE(said.find("left for later"), std::string::npos) << said;
    EXPECT_NE(said.find("not stored"), std::string::npos) << said;
}

TEST_F(AppDelegateLaunchTest, CacheThatCannotOpenLeavesTheWebServiceAloneAfterOneAlert)
{
    // The folder cannot be opened as a database, so the cache fails to open.
    delegate->application().hooks.cacheFilePath = dir.path(); // a folder, not a database
    launchAgain();
    delegate->documentController().newDocument();
    delegate->documentController().newDocument();
    // Two workspaces are made, but only one alert is shown.
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].startsWith("A problem occurred with the local quote cache. Cache will be disabled. / Please "
                                     "contact Quorvel support for assistance. (Error: “"));
    EXPECT_TRUE(alerts[0].endsWith("”)"));
    // After the failure the shared provider is the scripted web-service provider itself, and no
    // switchable provider exists.
    EXPECT_EQ(sourcesMade, 2);
    EXPECT_NE(std::dynamic_pointer_cast<test::ScriptedQuoteProvider>(delegate->sharedYahooQuoteProvider()), nullptr);
    EXPECT_TRUE(delegate->switchableQuoteProviders().empty());

    const int postsBefore = posts;
    // Without a cache, choosing a data source and emptying the cache still post once each, which
    // gives two posts.
    items().dataSourceNetwork->trigger();
    delegate->emptyCache();
    EXPECT_EQ(posts, postsBefore + 2);
}

TEST_F(AppDelegateLaunchTest, AReadOnlyCacheIsNamedInTheAlertWithWhatToDo)
{
    const QString cache = dir.filePath("cache.sqlite3");
    {
        // A real database is made first, so the file has a valid header before one byte of it is
        // changed.
        SQLiteDatabase database(cache);
        database.open();
        database.setUserVersion(4);
    }
    // A write version above 2 in the header: SQLite reads the file but changes nothing in it, as it does a file
    // the user may not write (which the superuser running the tests could).
    QFile file(cache);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // Offset 18 is the write-version byte of SQLite's file header, and 3 is above 2.
    ASSERT_TRUE(file.seek(18));
    ASSERT_EQ(file.write("\x03", 1), 1);
    file.close();

    launchAgain();
    delegate->documentController().newDocument();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts[0].contains("(Error: “The database “" + QDir::toNativeSeparators(cache) +
                                   "” cannot be changed because it is read-only (attempt to write a readonly "
                                   "database). Make the file, and the folder it is in, writable, then try again.”)"))
        << alerts[0].toStdString();
}

TEST_F(AppDelegateLaunchTest, SettingsPaneShowsAndWritesTheStoredValues)
{
    delegate->setWantsPrereleaseUpdates(true);
    SettingsViewController pane(*delegate);
    pane.show();
    EXPECT_TRUE(pane.prereleaseBuildsCheckbox()->isChecked());
    EXPECT_FALSE(pane.updateAutomaticallyCheckbox()->isChecked());
    EXPECT_TRUE(pane.absenteeLabel()->isHidden());

    // Clicks on the boxes, where a user clicks.
    const auto click = [](QCheckBox* box) { QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2)); };
    click(pane.prereleaseBuildsCheckbox());
    // Unchecking prerelease builds leaves no update channel allowed.
    EXPECT_TRUE(delegate->allowedUpdateChannels().empty());
    click(pane.updateAutomaticallyCheckbox());
    EXPECT_TRUE(delegate->updateController().automaticallyChecksForUpdates());

    // Changed elsewhere, then shown again.
    delegate->setWantsPrereleaseUpdates(true);
    pane.hide();
    pane.show();
    EXPECT_TRUE(pane.prereleaseBuildsCheckbox()->isChecked());
    EXPECT_EQ(delegate->allowedUpdateChannels(), std::set<QString>{"beta"});
}

TEST_F(AppDelegateLaunchTest, WorkspaceWindowMarksUnsavedChangesUntilSaved)
{
    auto& controller = delegate->documentController();
    const auto document = controller.newDocument();
    MainWindow* window = MainWindow::forDocument(document);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->splitViewController()->documentModel(), document->model());
    EXPECT_EQ(window->windowTitle(), "Untitled Workspace[*]");
    EXPECT_FALSE(window->isWindowModified());

    controller.saveDocumentAs(document, dir.filePath("Mine.quorvel"));
    // The title is refreshed explicitly after the save under a new name, and it then shows the
    // file's base name.
    window->updateWindowTitle();
    EXPECT_EQ(window->windowTitle(), "Mine[*]");

    // Creating or deleting a portfolio, or any undoable change, leaves unsaved changes until the next save.
    window->updateChangeCount();
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_TRUE(window->saveDocument());
    EXPECT_FALSE(window->isWindowModified());
    // With grouping by event turned off, a registered undo counts as a change at once, without
    // waiting for the event loop to end a group.
    window->undoManager().setGroupsByEvent(false);
    window->undoManager().registerUndo(this, [] {});
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_TRUE(window->saveDocument());
    EXPECT_FALSE(window->isDocumentEdited());

    // A change that no undo manager records (an import) leaves unsaved changes too; another manager's
    // announcement does not.
    const auto& manager = document->model()->portfolioManagers.at(0);
    const auto portfolio = manager->createPortfolio(test::currency("USD"));
    EXPECT_TRUE(window->saveDocument());
    // The import's change is announced later, so the test spins until the window shows it as
    // modified.
    manager->addTransactions({BasicTransaction{BasicTransaction::Kind::transfer({test::currency("USD"), Decimal(5)}),
                                               test::day(2024, 1, 2), test::day(2024, 1, 2), std::nullopt}},
                             portfolio, nullptr);
    ASSERT_TRUE(test::spinUntil([&] { return window->isWindowModified(); }));
    EXPECT_TRUE(window->saveDocument());
    // A manager outside the document makes a change. After a pause the window must still be
    // unedited, because only the document's own managers mark it.
    PortfolioManager elsewhere(nullptr);
    elsewhere.createPortfolio(test::currency("USD"));
    test::spinFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(window->isDocumentEdited());

    // Closing the window closes the document.
    QPointer<MainWindow> closing(window);
    // Closing the window after a save returns true and closes the document. The window itself is
    // deleted later, so the test spins until it is gone.
    EXPECT_TRUE(window->close());
    EXPECT_TRUE(controller.documents().empty());
    ASSERT_TRUE(test::spinUntil([&] { return closing.isNull(); }));
}
