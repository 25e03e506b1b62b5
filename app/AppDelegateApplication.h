#pragma once

#include "AppDelegate.h"
#include "Updater.h"
#include "WorkspaceDocumentController.h"
#include "WorkspaceServices.h"

#include <functional>
#include <memory>
#include <optional>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWidget>

#include "NetworkActivityViewController.h"
#include "ReleaseNotesViewController.h"

namespace quorvel {

// The state of the application behind the delegate's start-up, shared provider and menus. The menu items
// are made once and shared by the menu bars of every window.
struct AppDelegate::Application {
    // The menu items the delegate drives; their data holds their tags.
    struct MenuItems {
        QAction* checkForUpdates = nullptr;
        QAction* networkActivityWindow = nullptr;
        QAction* dataSourceParent = nullptr; // the item that holds the data-source submenu
        QAction* dataSourceBoth = nullptr;
        QAction* dataSourceNetwork = nullptr;
        QAction* dataSourceCache = nullptr;
        QAction* priceAdjustmentMarket = nullptr;
        QAction* priceAdjustmentSplits = nullptr;
        QAction* priceAdjustmentSplitsAndDivs = nullptr;
        std::vector<QAction*> help; // the four help pages, by tag
        QAction* openSample = nullptr;
        QAction* emptyCache = nullptr;
        QAction* settings = nullptr;
        QMenu* dataSourceMenu = nullptr;
        QMenu* priceAdjustmentMenu = nullptr;
    };

    // What the outside world does for the delegate; tests replace these.
    struct Hooks {
        // The web-service provider (a new one at each call).
        std::function<std::shared_ptr<QuoteProvider>()> makeSourceProvider;
        // Where the quote cache goes; the default place when absent.
        std::optional<QString> cacheFilePath;
        // A modal alert with one button.
        std::function<void(const QString& message, const QString& informativeText)> showAlert;
        // A notice that leaves the window free (no wait for an answer); what it returns, when anything, is closed
        // once the notice no longer holds.
        std::function<QWidget*(const QString& message, const QString& informativeText)> showNotice;
        // The application's presentation of an error.
        std::function<void(const QString& description)> presentError;
        // Opens a file with the system's default application for it; false when none could be started.
        std::function<bool(const QString& path)> openFile;
        // Whether the process runs under test; from the environment when absent.
        std::optional<bool> isRunningUnderTest;
        bool launched = false;
        // Whether network-activity monitoring is off; NetworkActivityMonitor::isDisabled() when absent.
        std::optional<bool> isNetworkMonitoringDisabled;
    };

    Application() = default;
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;
    // The windows made here go with the delegate.
    ~Application()
    {
        delete networkActivityWindowController.data();
        delete releaseNotesWindow.data();
        delete settingsWindow.data();
    }

    QObject menuOwner;
    MenuItems menuItems;
    Hooks hooks;
    std::shared_ptr<WorkspaceServices> services;
    std::unique_ptr<WorkspaceDocumentController> documentController;
    std::unique_ptr<Updater> updateController;
    std::shared_ptr<QuoteProvider> sharedYahooQuoteProvider;
    std::optional<bool> isRunningUnderTest;
    bool launched = false;
    QPointer<NetworkActivityViewController> networkActivityWindowController;
    QPointer<ReleaseNotesViewController> releaseNotesWindow;
    QPointer<QWidget> settingsWindow;
};

} // namespace quorvel
