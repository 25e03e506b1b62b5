#pragma once

#include "QuoteQuery.h"
#include "SwitchableQuoteProvider.h"
#include "UserDefaults.h"
#include "UserDefaultsBacked.h"

#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QObject>
#include <QString>
#include <QStringList>

namespace quorvel {

class QuoteProvider;
class Updater;
class WorkspaceDocumentController;

// The application's delegate: one per process, reached through shared(). It owns the application
// settings (each in the user defaults under a fixed key); the Boolean settings are observable Qt
// properties, so views can follow them. Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString lastAppBundleVersion READ lastAppBundleVersion WRITE setLastAppBundleVersion NOTIFY
                   lastAppBundleVersionChanged)
    Q_PROPERTY(bool wantsPrereleaseUpdates READ wantsPrereleaseUpdates WRITE setWantsPrereleaseUpdates NOTIFY
                   wantsPrereleaseUpdatesChanged)
    Q_PROPERTY(bool showNetworkActivityWindow READ showNetworkActivityWindow WRITE setShowNetworkActivityWindow NOTIFY
                   showNetworkActivityWindowChanged)
    Q_PROPERTY(bool preferLocalTimeZone READ preferLocalTimeZone WRITE setPreferLocalTimeZone NOTIFY
                   preferLocalTimeZoneChanged)
    Q_PROPERTY(bool indicateFetchedRows READ indicateFetchedRows WRITE setIndicateFetchedRows NOTIFY
                   indicateFetchedRowsChanged)
    Q_PROPERTY(bool diagnosticToolsEnabled READ diagnosticToolsEnabled WRITE setDiagnosticToolsEnabled NOTIFY
                   diagnosticToolsEnabledChanged)

public:
    // The delegate of the running application, made on first use over the standard user defaults.
    static AppDelegate& shared();

    // A delegate over the given settings store (tests use an isolated one); the store must outlive it.
    explicit AppDelegate(UserDefaults& userDefaults, QObject* parent = nullptr);
    ~AppDelegate() override;

    UserDefaults& userDefaults() const { return *m_userDefaults; }

    // Bundle version of the last run that ended normally; empty on the first launch.
    QString lastAppBundleVersion() const { return m_lastAppBundleVersion.value(); }
    void setLastAppBundleVersion(const QString& version);
    // The update channels then include "beta".
    bool wantsPrereleaseUpdates() const { return m_wantsPrereleaseUpdates.value(); }
    void setWantsPrereleaseUpdates(bool wants);
    // Whether the network-activity window was visible when the last run ended.
    bool showNetworkActivityWindow() const { return m_showNetworkActivityWindow.value(); }
    void setShowNetworkActivityWindow(bool show);
    // Dates and times in the local time zone instead of the exchange's.
    bool preferLocalTimeZone() const { return m_preferLocalTimeZone.value(); }
    void setPreferLocalTimeZone(bool prefer);
    // Price-history tables mark the rows of quotes not served from the quote cache.
    bool indicateFetchedRows() const { return m_indicateFetchedRows.value(); }
    void setIndicateFetchedRows(bool indicate);
    // Data-source menu, network-activity monitoring, the portfolio editor's random population.
    bool diagnosticToolsEnabled() const { return m_diagnosticToolsEnabled.value(); }
    void setDiagnosticToolsEnabled(bool enabled);

    // The price adjustment chosen in the application menu, stored as its menu item's tag under this key;
    // an absent or unknown tag reads as adjustedForSplits.
    static QString priceAdjustmentUserDefaultsKey() { return QStringLiteral("quotePriceAdjustment"); }
    QuoteQuery::PriceAdjustment quotePriceAdjustment() const;

    // The menu tags of the choosable adjustments, in menu order. They are what the settings store, so
    // they never change from one version to the next. The snapshot adjustment has no entry.
    static const std::vector<std::pair<QuoteQuery::PriceAdjustment, int>>& priceAdjustmentUserDefaultsMap();
    // The adjustment of the tag; no tag or an unknown one gives adjustedForSplits.
    static QuoteQuery::PriceAdjustment priceAdjustmentForTag(std::optional<int> tag);
    static std::optional<int> tagForPriceAdjustment(QuoteQuery::PriceAdjustment adjustment);

    // Start-up, the shared quote provider, the menus and their actions. These live in the application
    // library (quorvel_app), which the program links; the state behind them is the Application record.
    struct Application;
    Application& application();

    // The four help pages, numbered as the help menu items' tags.
    enum class HelpPage { userGuide = 0, releaseNotes = 1, welcome = 2, legal = 3 };

    // The build version ("CFBundleVersion") and the marketing version ("CFBundleShortVersionString").
    static QString appBundleVersion();
    static QString appMarketingVersion();

    // The launch sequence (menus, data source, price adjustment, watchlist refresh, network-activity
    // window, and on the first launch the sample workspace and the welcome page); nothing when running
    // under test. Then the steps at termination.
    void applicationDidFinishLaunching();
    void applicationWillTerminate();
    // True when the environment holds "XCTestSessionIdentifier"; decided once.
    bool isRunningUnderTest();

    // The quote provider every workspace shares, made on first use: the switchable provider over the web
    // service and the quote cache, or the web service alone when the cache cannot be opened.
    std::shared_ptr<QuoteProvider> sharedYahooQuoteProvider();
    // The updater; made on first use and kept.
    Updater& updateController();
    // {"beta"} when the user wants prerelease updates, else none.
    std::set<QString> allowedUpdateChannels() const;
    // The open workspaces, made on first use.
    WorkspaceDocumentController& documentController();
    // The switchable provider of every portfolio manager of every open workspace, repeats included.
    std::vector<std::shared_ptr<SwitchableQuoteProvider>> switchableQuoteProviders();

    // The menu commands; each menu item triggers one of them.
    //
    // Switches every open workspace's provider to the source, checks its menu item alone and announces
    // QuoteDataSourceDidChange.
    void chooseDataSource(SwitchableQuoteProvider::DataSource dataSource);
    // Stores the adjustment as its menu tag (one without a tag removes the setting, which reads as
    // adjustedForSplits), checks its menu item and announces QuoteDataSourceDidChange.
    void choosePriceAdjustment(QuoteQuery::PriceAdjustment adjustment);
    // Checks the menu item of the stored adjustment alone; announces nothing.
    void updatePriceAdjustmentItems();
    // Shows the page: pages (HTML) in the in-app page window, other files in the system's default
    // application for them; a missing file, or one nothing can open, is presented as an error.
    void showHelpPage(HelpPage page);
    void openSampleDocument();
    // Opens the workspaces named on the command line (or handed over by the desktop), each in its window;
    // failures are presented one by one.
    void openFiles(const QStringList& paths);
    void emptyCache();
    // Brings the network-activity window to the front; nothing when monitoring is off.
    void showNetworkActivity();

signals:
    void lastAppBundleVersionChanged(const QString& version);
    void wantsPrereleaseUpdatesChanged(bool wants);
    void showNetworkActivityWindowChanged(bool show);
    void preferLocalTimeZoneChanged(bool prefer);
    void indicateFetchedRowsChanged(bool indicate);
    void diagnosticToolsEnabledChanged(bool enabled);

private:
    std::shared_ptr<Application> m_application;
    UserDefaults* m_userDefaults;
    UserDefaultsBacked<QString> m_lastAppBundleVersion;
    UserDefaultsBacked<bool> m_wantsPrereleaseUpdates;
    UserDefaultsBacked<bool> m_showNetworkActivityWindow;
    UserDefaultsBacked<bool> m_preferLocalTimeZone;
    UserDefaultsBacked<bool> m_indicateFetchedRows;
    UserDefaultsBacked<bool> m_diagnosticToolsEnabled;
};

} // namespace quorvel
