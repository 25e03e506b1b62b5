// The application delegate's start-up, termination, shared quote provider and menu actions. The settings
// half of the class lives in AppDelegate.cpp.
#include "AppDelegate.h"

#include "Alert.h"
#include "AppDelegateApplication.h"
#include "Bundle.h"
#include "CacheQuoteProvider.h"
#include "DescribedError.h"
#include "Dispatch.h"
#include "MainWindow.h"
#include "NetworkActivityMonitor.h"
#include "NetworkActivityViewController.h"
#include "QuoteDataSourceDidChange.h"
#include "ReleaseNotesViewController.h"
#include "SQLiteDatabase.h"
#include "SmartQuoteProvider.h"
#include "SwitchableQuoteProvider.h"
#include "WatchlistManager.h"
#include "WorkspaceWindow.h"
#include "WorkspaceDocumentModel.h"
#include "YahooQuoteProvider.h"

#include <QApplication>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace quorvel {

namespace {

// An empty name comes from a help page whose file name is missing from the bundle's info, so the
// message then names no file.
QString fileNotFoundDescription(const QString& name)
{
    if (name.isEmpty())
        return QStringLiteral("The file couldn’t be opened because it doesn’t exist.");
    return QStringLiteral("The file “%1” couldn’t be opened because there is no such file.").arg(name);
}

// The tag goes into the action's data as an int and is compared later with data().toInt(); an
// action without a tag has invalid data, which reads as 0. The owner parents the action, so it is
// deleted along with the menu owner.
QAction* makeItem(QObject* owner, const QString& title, std::optional<int> tag = std::nullopt, bool checkable = false)
{
    auto* action = new QAction(title, owner);
    if (tag)
        action->setData(*tag);
    action->setCheckable(checkable);
    return action;
}

// Reads an update feed with one network request; the answer arrives on the main thread.
Updater::FeedFetcher networkFeedFetcher()
{
    // One network manager, parented to the application, serves every fetch; a transfer that stalls
    // for 30000 ms is aborted and reported as an error. The completion gets either the body and an
    // empty string, or no body and the error text.
    return [](const QUrl& url, std::function<void(std::optional<QByteArray>, QString)> completion) {
        static QNetworkAccessManager* const manager = new QNetworkAccessManager(qApp);
        QNetworkRequest request(url);
        request.setTransferTimeout(30000);
        QNetworkReply* reply = manager->get(request);
        QObject::connect(reply, &QNetworkReply::finished, reply, [reply, completion = std::move(completion)] {
            // deleteLater rather than delete, because this runs inside the reply's own finished
            // signal; the reply stays readable until control returns to the event loop.
            reply->deleteLater();
            if (reply->error() != QNetworkReply::NoError)
                completion(std::nullopt, reply->errorString());
            else
                completion(reply->readAll(), QString());
        });
    };
}

} // namespace

// Built on the first call and kept: every other accessor goes through here, so the first of them
// to run creates the default hooks, the shared menu items and all their connections. Tests can
// replace the hooks after this call and before the first use of what they make.
AppDelegate::Application& AppDelegate::application()
{
    if (m_application)
        return *m_application;
    m_application = std::make_shared<Application>();
    Application& app = *m_application;

    app.hooks.makeSourceProvider = [] { return std::static_pointer_cast<QuoteProvider>(YahooQuoteProvider::create()); };
    // A stack alert run with exec(): the call blocks in a local event loop until the user answers,
    // and the alert is destroyed on return.
    app.hooks.showAlert = [](const QString& message, const QString& informativeText) {
        Alert alert(QMessageBox::Warning, QStringLiteral("Quorvel"), message, QMessageBox::Ok);
        alert.setInformativeText(informativeText);
        alert.exec();
    };
    // The alert deletes itself when closed, so callers hold what this returns in a QPointer, which
    // goes null once the user dismisses it.
    app.hooks.showNotice = [](const QString& message, const QString& informativeText) -> QWidget* {
        return Alert::present(QApplication::activeWindow(), message, informativeText, QMessageBox::Information);
    };
    // Parented to the active window, or to none, in which case the alert is application-modal.
    app.hooks.presentError = [](const QString& description) {
        Alert alert(QMessageBox::Warning, QStringLiteral("Quorvel"), description, QMessageBox::Ok,
                    QApplication::activeWindow());
        alert.exec();
    };
    app.hooks.openFile = [](const QString& path) { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };

    // The menu items every window's menu bar shows; their tags are fixed, the price adjustment's are stored.
    auto& items = app.menuItems;
    // The actions are QObject children of the menu owner; the menus are widgets and cannot take it
    // as a parent, so each is tied to it by a deleteLater on its destroyed signal.
    QObject* owner = &app.menuOwner;
    items.checkForUpdates = makeItem(owner, QStringLiteral("Check for Updates…"));
    items.networkActivityWindow = makeItem(owner, QStringLiteral("Network Activity"));
    items.dataSourceMenu = new QMenu(QStringLiteral("Data Source"));
    QObject::connect(owner, &QObject::destroyed, items.dataSourceMenu, &QObject::deleteLater);
    items.dataSourceParent = items.dataSourceMenu->menuAction();
    // chooseDataSource checks the item whose tag equals static_cast<int> of the chosen source, so
    // these tags must match the DataSource values for the right item to be checked.
    items.dataSourceBoth = makeItem(owner, QStringLiteral("Network and Cache"), 1, true);
    items.dataSourceNetwork = makeItem(owner, QStringLiteral("Network Only"), 2, true);
    items.dataSourceCache = makeItem(owner, QStringLiteral("Cache Only"), 3, true);
    items.dataSourceMenu->addActions({items.dataSourceBoth, items.dataSourceNetwork, items.dataSourceCache});
    items.priceAdjustmentMenu = new QMenu(QStringLiteral("Prices"));
    QObject::connect(owner, &QObject::destroyed, items.priceAdjustmentMenu, &QObject::deleteLater);
    // Indexes 0 to 2 rely on the map holding exactly three entries in menu order; the titles below
    // are matched to them by position.
    const auto& tags = priceAdjustmentUserDefaultsMap();
    items.priceAdjustmentMarket = makeItem(owner, QStringLiteral("Market Prices"), tags[0].second, true);
    items.priceAdjustmentSplits = makeItem(owner, QStringLiteral("Adjusted for Splits"), tags[1].second, true);
    items.priceAdjustmentSplitsAndDivs =
        makeItem(owner, QStringLiteral("Adjusted for Splits and Dividends"), tags[2].second, true);
    items.priceAdjustmentMenu->addActions(
        {items.priceAdjustmentMarket, items.priceAdjustmentSplits, items.priceAdjustmentSplitsAndDivs});
    // The tags equal the HelpPage values, and the vector is in tag order, so help[n] is the page
    // numbered n.
    items.help = {makeItem(owner, QStringLiteral("Quorvel User Guide"), 0),
                  makeItem(owner, QStringLiteral("Release Notes"), 1), makeItem(owner, QStringLiteral("Welcome"), 2),
                  makeItem(owner, QStringLiteral("Legal Notices"), 3)};
    items.openSample = makeItem(owner, QStringLiteral("Open Sample Workspace"));
    items.emptyCache = makeItem(owner, QStringLiteral("Empty Quote Cache"));
    items.settings = makeItem(owner, QStringLiteral("Settings…"));
    // With PreferencesRole, Qt may move the item into the platform's application menu instead of
    // the menu it is added to.
    items.settings->setMenuRole(QAction::PreferencesRole);

    using DataSource = SwitchableQuoteProvider::DataSource;
    // Each lambda captures its source by value, so one connection per item is enough and the
    // loop's pairs can go out of scope.
    for (const auto& [item, dataSource] : {std::pair{items.dataSourceBoth, DataSource::sourceAndCache},
                                           {items.dataSourceNetwork, DataSource::sourceOnly},
                                           {items.dataSourceCache, DataSource::cacheOnly}})
        QObject::connect(item, &QAction::triggered, this, [this, dataSource] { chooseDataSource(dataSource); });
    for (const auto& [item, adjustment] : {std::pair{items.priceAdjustmentMarket, tags[0].first},
                                           {items.priceAdjustmentSplits, tags[1].first},
                                           {items.priceAdjustmentSplitsAndDivs, tags[2].first}})
        QObject::connect(item, &QAction::triggered, this, [this, adjustment] { choosePriceAdjustment(adjustment); });
    for (const auto& [item, page] : {std::pair{items.help[0], HelpPage::userGuide},
                                     {items.help[1], HelpPage::releaseNotes},
                                     {items.help[2], HelpPage::welcome},
                                     {items.help[3], HelpPage::legal}})
        QObject::connect(item, &QAction::triggered, this, [this, page] { showHelpPage(page); });
    QObject::connect(items.openSample, &QAction::triggered, this, &AppDelegate::openSampleDocument);
    QObject::connect(items.emptyCache, &QAction::triggered, this, &AppDelegate::emptyCache);
    QObject::connect(items.networkActivityWindow, &QAction::triggered, this, &AppDelegate::showNetworkActivity);
    // The update check always answers, also before or without the launch sequence (under test).
    QObject::connect(items.checkForUpdates, &QAction::triggered, this,
                     [this] { MainWindow::checkForUpdates(*this, true); });
    // The data-source menu follows the diagnostic-tools setting at once; monitoring needs a restart.
    QObject::connect(this, &AppDelegate::diagnosticToolsEnabledChanged, this, [this](bool enabled) {
        // Before the launch sequence, and always under test, the data-source item's visibility is
        // left alone; applicationDidFinishLaunching sets it from the setting.
        if (m_application && m_application->launched)
            m_application->menuItems.dataSourceParent->setVisible(enabled);
    });
    QObject::connect(items.settings, &QAction::triggered, this, [this] { MainWindow::showSettings(*this); });
    return app;
}

QString AppDelegate::appBundleVersion()
{
    // Read from the bundle once per process and kept in a function-local static.
    static const QString version = Bundle::infoValue(QStringLiteral("CFBundleVersion")).toString();
    return version;
}

QString AppDelegate::appMarketingVersion()
{
    static const QString version = Bundle::infoValue(QStringLiteral("CFBundleShortVersionString")).toString();
    return version;
}

// Decided on the first call and cached; a test hook, when set, takes the place of the environment
// variable.
bool AppDelegate::isRunningUnderTest()
{
    Application& app = application();
    if (!app.isRunningUnderTest)
        app.isRunningUnderTest =
            app.hooks.isRunningUnderTest.value_or(qEnvironmentVariableIsSet("XCTestSessionIdentifier"));
    return *app.isRunningUnderTest;
}

// The services are made once, together with the controller. The quote provider is handed over as a
// callback, so it is created only when a document first asks for it; recent documents are kept in
// the delegate's own user defaults.
WorkspaceDocumentController& AppDelegate::documentController()
{
    Application& app = application();
    if (!app.documentController) {
        auto services = std::make_shared<WorkspaceServices>();
        services->sharedQuoteProvider = [this] { return sharedYahooQuoteProvider(); };
        services->sharedQuoteProviderStoredName = QStringLiteral("YahooFinance");
        services->isRunningUnderTest = isRunningUnderTest();
        services->appBundleVersion = appBundleVersion();
        services->appMarketingVersion = appMarketingVersion();
        services->refreshDocumentEquities = [](const std::shared_ptr<WorkspaceDocument::Model>& model) {
            WatchlistManager::shared()->refreshDocumentEquities(model);
        };
        services->checkForUpdates = [this] { MainWindow::checkForUpdates(*this, true); };
        services->makeWindow = [this](WorkspaceDocument& document) { return MainWindow::makeWindow(document, *this); };
        app.services = services;
        app.documentController = std::make_unique<WorkspaceDocumentController>(services);
        app.documentController->setRecentDocumentsStore(m_userDefaults);
    }
    return *app.documentController;
}

Updater& AppDelegate::updateController()
{
    Application& app = application();
    if (!app.updateController) {
        // The allowed channels are read through a callback at each check, so a change to
        // wantsPrereleaseUpdates takes effect without rebuilding the updater.
        app.updateController = std::make_unique<Updater>(*m_userDefaults, appBundleVersion(), networkFeedFetcher());
        app.updateController->setAllowedChannels([this] { return allowedUpdateChannels(); });
    }
    return *app.updateController;
}

std::set<QString> AppDelegate::allowedUpdateChannels() const
{
    return wantsPrereleaseUpdates() ? std::set<QString>{QStringLiteral("beta")} : std::set<QString>{};
}

// Made once and returned from then on. If building the switchable provider throws, an alert is
// shown and a provider made by the source hook is kept instead.
std::shared_ptr<QuoteProvider> AppDelegate::sharedYahooQuoteProvider()
{
    Application& app = application();
    if (app.sharedYahooQuoteProvider)
        return app.sharedYahooQuoteProvider;
    try {
        auto provider =
            std::make_shared<SwitchableQuoteProvider>(app.hooks.makeSourceProvider(), app.hooks.cacheFilePath);
        const auto& cache = provider->smartQuoteProvider()->cacheProvider();
        app.sharedYahooQuoteProvider = std::move(provider);
        // The provider is already stored, so it serves at once while its cache waits; the notice
        // is held weakly because the user may dismiss it first, and it self-deletes when closed.
        if (!cache->isOpen()) {
            // Another program holds the file's lock: the cache opens once it is free, and the source serves alone
            // meanwhile. The notice goes once the cache is open.
            QPointer<QWidget> notice = app.hooks.showNotice(
                QStringLiteral("The quote cache is in use by another program."),
                QStringLiteral("Quotes come from the network alone until the other program lets the cache go; "
                               "Quorvel then uses it again."));
            // The callback may run after the delegate is gone: the weak pointer stops the second
            // notice then.
            QPointer<AppDelegate> weakSelf(this);
            cache->whenOpened([weakSelf, notice](bool opened) {
                if (notice)
                    notice->close();
                // On success the first notice closes and nothing more is shown; on failure a
                // second notice replaces it.
                if (!opened && weakSelf)
                    weakSelf->application().hooks.showNotice(
                        QStringLiteral("The quote cache could not be opened."),
                        QStringLiteral("Quotes come from the network alone until Quorvel is started again."));
            });
        }
    } catch (const std::exception& error) {
        // showAlert blocks until answered, so the fallback provider is made only after the user
        // has dismissed the alert.
        app.hooks.showAlert(
            QStringLiteral("A problem occurred with the local quote cache. Cache will be disabled."),
            QStringLiteral("Please contact Quorvel support for assistance. (Error: “%1”)").arg(describeError(error)));
        // The first source is dropped; a fresh one serves without a cache for the rest of the process.
        app.sharedYahooQuoteProvider = app.hooks.makeSourceProvider();
    }
    return app.sharedYahooQuoteProvider;
}

// Only providers that are switchable are collected, so a web-only fallback provider is skipped;
// one provider shared by several managers appears once per manager.
std::vector<std::shared_ptr<SwitchableQuoteProvider>> AppDelegate::switchableQuoteProviders()
{
    std::vector<std::shared_ptr<SwitchableQuoteProvider>> providers;
    for (const auto& document : documentController().documents()) {
        for (const auto& manager : document->model()->portfolioManagers) {
            if (auto provider = std::dynamic_pointer_cast<SwitchableQuoteProvider>(manager->quoteProvider()))
                providers.push_back(std::move(provider));
        }
    }
    return providers;
}

// Does nothing under test, and launched stays false, so the diagnostic-tools connection never
// touches the menu then.
void AppDelegate::applicationDidFinishLaunching()
{
    if (isRunningUnderTest())
        return;
    Application& app = application();
    auto& items = app.menuItems;

    app.launched = true;
    items.dataSourceParent->setVisible(diagnosticToolsEnabled());
    const bool monitoringDisabled =
        app.hooks.isNetworkMonitoringDisabled.value_or(NetworkActivityMonitor::isDisabled());
    items.networkActivityWindow->setVisible(!monitoringDisabled);
    // The data source is not stored, so each launch starts with network and cache; this also
    // checks its menu item.
    chooseDataSource(SwitchableQuoteProvider::DataSource::sourceAndCache);
    updatePriceAdjustmentItems();

    QPointer<AppDelegate> weakSelf(this);
    // The watchlist asks for the open workspaces through this callback each time; once the
    // delegate is gone it gets an empty list.
    WatchlistManager::shared()->setWorkspaceDocuments([weakSelf] {
        WatchlistManager::WorkspaceModels models;
        if (!weakSelf)
            return models;
        for (const auto& document : weakSelf->documentController().documents())
            models.push_back(document->model());
        return models;
    });

    // With monitoring off, no window is made, so showNetworkActivity, the clear() calls and the
    // termination step all see a null controller.
    if (!monitoringDisabled) {
        auto* window = new NetworkActivityViewController;
        window->setAttribute(Qt::WA_QuitOnClose, false);
        app.networkActivityWindowController = window;
        if (showNetworkActivityWindow()) {
            // Shown behind the other windows, without taking the focus.
            window->setAttribute(Qt::WA_ShowWithoutActivating);
            window->show();
            window->lower();
            // The attribute is cleared again so that a later showing from the menu does activate
            // the window.
            window->setAttribute(Qt::WA_ShowWithoutActivating, false);
        }
    }

    // An empty stored version marks a first launch, because the version is written only in
    // applicationWillTerminate. The welcome page is posted to a later pass of the main queue,
    // after this launch sequence returns.
    if (lastAppBundleVersion().isEmpty()) {
        openSampleDocument();
        DispatchQueue::mainQueue()->async([weakSelf] {
            if (weakSelf)
                weakSelf->showHelpPage(HelpPage::welcome);
        });
    }

    // Passes false, where the menu command and the workspace services pass true.
    if (updateController().automaticallyChecksForUpdates())
        MainWindow::checkForUpdates(*this, false);
}

void AppDelegate::applicationWillTerminate()
{
    // Cache writes are stopped first; the version is stored last, so only a run that gets this far
    // records itself as ended normally.
    Application& app = application();
    // What still waits for another program's lock on the cache is not stored, and standard output says how much.
    if (const auto provider = std::dynamic_pointer_cast<SwitchableQuoteProvider>(app.sharedYahooQuoteProvider))
        provider->smartQuoteProvider()->cacheProvider()->stopWriting();
    // Stores false when monitoring is off, since there is no window controller then.
    setShowNetworkActivityWindow(app.networkActivityWindowController &&
                                 app.networkActivityWindowController->isVisible());
    setLastAppBundleVersion(appBundleVersion());
}

// Only providers of workspaces already open are switched. The item check compares tags, so for
// cacheOnly only the item tagged 3 ends up checked, provided the enum values match the tags.
void AppDelegate::chooseDataSource(SwitchableQuoteProvider::DataSource dataSource)
{
    for (const auto& provider : switchableQuoteProviders())
        provider->setDataSource(dataSource);
    Application& app = application();
    if (app.networkActivityWindowController)
        app.networkActivityWindowController->clear();
    QuoteDataSourceDidChange{}.post(this);
    auto& items = app.menuItems;
    for (QAction* item : {items.dataSourceBoth, items.dataSourceNetwork, items.dataSourceCache})
        item->setChecked(item->data().toInt() == static_cast<int>(dataSource));
}

// marketNominal writes tag 1; an adjustment without a tag removes the key, which reads back as
// adjustedForSplits, so the Splits item is checked afterwards.
void AppDelegate::choosePriceAdjustment(QuoteQuery::PriceAdjustment adjustment)
{
    Application& app = application();
    if (const auto tag = tagForPriceAdjustment(adjustment))
        m_userDefaults->set(*tag, priceAdjustmentUserDefaultsKey());
    else
        m_userDefaults->removeObject(priceAdjustmentUserDefaultsKey());
    if (app.networkActivityWindowController)
        app.networkActivityWindowController->clear();
    QuoteDataSourceDidChange{}.post(this);
    updatePriceAdjustmentItems();
}

void AppDelegate::updatePriceAdjustmentItems()
{
    // quotePriceAdjustment always returns an adjustment from the map, so currentTag is never empty
    // here; a stored 9 reads as adjustedForSplits and checks the item tagged 2.
    const auto currentTag = tagForPriceAdjustment(quotePriceAdjustment());
    auto& items = application().menuItems;
    for (QAction* item : {items.priceAdjustmentMarket, items.priceAdjustmentSplits, items.priceAdjustmentSplitsAndDivs})
        item->setChecked(currentTag && item->data().toInt() == *currentTag);
}

// The user guide and release notes take their file names from the bundle's info; a value there
// that is not a string leaves the name empty, which gives the file-not-found message without a
// file name.
void AppDelegate::showHelpPage(HelpPage page)
{
    Application& app = application();
    QString name;
    switch (page) {
    case HelpPage::userGuide:
    case HelpPage::releaseNotes: {
        const QVariant value =
            Bundle::infoValue(page == HelpPage::userGuide ? QStringLiteral("QuorvelUserGuideFilename")
                                                          : QStringLiteral("QuorvelReleaseNotesFilename"));
        if (value.typeId() == QMetaType::QString)
            name = value.toString();
        break;
    }
    case HelpPage::welcome:
        name = QStringLiteral("Welcome.html");
        break;
    case HelpPage::legal:
        name = QStringLiteral("Legal.html");
        break;
    }
    // An empty name skips the resource lookup and goes straight to the error.
    const auto path = name.isEmpty() ? std::nullopt : Bundle::pathForResource(name);
    if (!path) {
        app.hooks.presentError(fileNotFoundDescription(name));
        return;
    }
    // Pages the page window can show open there, so that they show without a browser; any other file goes
    // to the system's default application for it.
    const bool isPage = name.endsWith(QLatin1String(".html"), Qt::CaseInsensitive) ||
                        name.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive);
    // A file that is not a page goes to openFile, and a false result from it is reported as an
    // error naming the file.
    if (!isPage) {
        if (!app.hooks.openFile(*path))
            app.hooks.presentError(
                QStringLiteral("The file “%1” couldn’t be opened because no application is set up to open it.")
                    .arg(name));
        return;
    }
    // One page window is reused for every page; because it deletes itself on close, the QPointer
    // goes null and the next call makes a new window.
    if (!app.releaseNotesWindow) {
        auto* window = new ReleaseNotesViewController;
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setAttribute(Qt::WA_QuitOnClose, false);
        app.releaseNotesWindow = window;
    }
    ReleaseNotesViewController* window = app.releaseNotesWindow;
    window->load(QUrl::fromLocalFile(*path));
    window->show();
    window->raise();
    window->activateWindow();
}

void AppDelegate::openSampleDocument()
{
    Application& app = application();
    // The sample is looked up among the application's resources; a missing one is reported by name
    // and nothing is opened.
    const auto path = Bundle::pathForResource(QStringLiteral("Sample.quorvel"));
    if (!path) {
        app.hooks.presentError(fileNotFoundDescription(QStringLiteral("Sample.quorvel")));
        return;
    }
    try {
        const auto document = documentController().openDocument(*path);
        // The sample is read from the application's own files and never saved back there: the user saves
        // it as a workspace of their own.
        document->setFilePath(std::nullopt);
        // When no main window is found for the document, it stays open but is not marked as the
        // sample.
        if (MainWindow* window = MainWindow::forDocument(document))
            window->setRepresentsSample(true);
    } catch (const std::exception& error) {
        app.hooks.presentError(describeError(error));
    }
}

void AppDelegate::openFiles(const QStringList& paths)
{
    // The paths are opened in order, each on its own, so a failing path does not stop those after
    // it.
    for (const QString& path : paths)
        MainWindow::openDocumentAtPath(*this, path);
}

void AppDelegate::emptyCache()
{
    Application& app = application();
    bool emptiedLater = false;
    // The first provider whose emptying throws ends the command: providers after it are not
    // emptied, and the activity window and observers are not told.
    for (const auto& provider : switchableQuoteProviders()) {
        try {
            // Never waits for another program's lock: what it keeps out is emptied once it is free, after the
            // writes left before (which the emptying drops) and before any after it; meanwhile nothing is read.
            if (provider->smartQuoteProvider()->cacheProvider()->emptyWithoutWaiting() ==
                CacheQuoteProvider::Written::later)
                emptiedLater = true;
        } catch (const std::exception& error) {
            // Names the cache's file and what is wrong with it.
            app.hooks.presentError(describeError(error));
            return;
        }
    }
    // A single notice, however many caches put their emptying off.
    if (emptiedLater)
        app.hooks.showNotice(QStringLiteral("The quote cache is in use by another program."),
                             QStringLiteral("It is emptied as soon as the other program lets it go; until then no "
                                            "quote is read from it."));
    if (app.networkActivityWindowController)
        app.networkActivityWindowController->clear();
    QuoteDataSourceDidChange{}.post(this);
}

// Does nothing when monitoring was off at launch or under test, since no window controller was
// made then.
void AppDelegate::showNetworkActivity()
{
    Application& app = application();
    if (!app.networkActivityWindowController)
        return;
    app.networkActivityWindowController->show();
    app.networkActivityWindowController->raise();
    app.networkActivityWindowController->activateWindow();
}

} // namespace quorvel
