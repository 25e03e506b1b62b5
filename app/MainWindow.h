#pragma once

#include "NotificationCenter.h"
#include "UndoManager.h"
#include "WorkspaceDocument.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <QMainWindow>
#include <QString>

class QAction;
class QMenu;

namespace quorvel {

class AppDelegate;
class MainSplitViewController;
struct PortfolioDidChange;
class SettingsViewController;
class WorkspaceOpenPanel;
class WorkspaceWindow;

// A workspace window: the main split view under the application's menus, the window's undo manager and
// the document's unsaved-changes mark. Closing it asks to save unsaved changes, then closes the document.
//
// The Portfolio menu carries the commands of the visible pane (and of its visible tab): each item is
// routed through the split view to the pane's action of the item's name and is enabled exactly when that
// action can run, checked whenever the menu opens or a shortcut is pressed. Main thread only.
class MainWindow : public QMainWindow {
public:
    MainWindow(std::weak_ptr<WorkspaceDocument> document, AppDelegate& delegate);
    ~MainWindow() override;

    MainSplitViewController* splitViewController() const { return m_splitViewController; }
    UndoManager& undoManager() { return m_undoManager; }
    std::shared_ptr<WorkspaceDocument> document() const { return m_document.lock(); }

    // The menus of the menu bar, for the screenshot walk and for tests.
    QMenu* fileMenu() const { return m_fileMenu; }
    QMenu* openRecentMenu() const { return m_openRecentMenu; }
    QMenu* editMenu() const { return m_editMenu; }
    QMenu* portfolioMenu() const { return m_portfolioMenu; }
    QMenu* windowMenu() const { return m_windowMenu; }
    QMenu* helpMenu() const { return m_helpMenu; }
    QAction* undoAction() const { return m_undoAction; }
    QAction* redoAction() const { return m_redoAction; }
    // The Portfolio menu's item for a pane action name ("createTransactionAction", "exportAction", …), or for
    // "createPortfolioAction" (the window's own); null for another name.
    QAction* portfolioMenuItem(const QString& actionName) const;

    // Undoes or redoes the newest step; a step that is refused is presented and the window stays usable.
    void undo();
    void redo();
    // Enables the Edit and Portfolio items after what the window and its visible pane can do now.
    void validateMenuItems();
    // Rebuilds the Window menu's list of workspace windows and the Open Recent menu.
    void updateWindowList();
    void updateOpenRecentMenu();

    // A change was made to the document (the change count goes up).
    void updateChangeCount();
    // True while the document has changes that are not saved.
    bool isDocumentEdited() const;
    // Saves, asking for a place when the workspace has none yet; false when cancelled or failed.
    bool saveDocument();
    bool saveDocumentAs();
    // Refreshes the title from the document's package.
    void updateWindowTitle();
    // The name the window goes by, in its title and in what it asks: the package's name, "Sample Workspace" for
    // the sample until it is saved, else the draft name.
    QString displayName() const;
    // The window shows the sample workspace (until it is saved as a workspace of the user's own).
    void setRepresentsSample(bool representsSample);
    // The document was closed elsewhere: closing the window must not close it again.
    void documentDidClose() { m_documentClosed = true; }

    // Registers the panes every workspace window shows (equity and portfolio panes, the create-portfolio
    // sheet) with the main split view; once, before the first window is made.
    static void installStandardPanes();
    // The window of the open document; null when it has none.
    static MainWindow* forDocument(const std::shared_ptr<WorkspaceDocument>& document);
    // The open workspace windows, in the order their documents were opened.
    static std::vector<MainWindow*> workspaceWindows(AppDelegate& delegate);
    // What the application hands the workspace documents as their window.
    static std::unique_ptr<WorkspaceWindow> makeWindow(WorkspaceDocument& document, AppDelegate& delegate);
    // Shows the settings pane in a window of its own (one at a time), centred on the active window.
    static SettingsViewController* showSettings(AppDelegate& delegate);
    // Checks for updates and tells the user the outcome; a check the user did not ask for speaks only when
    // there is an update. A check the user asked for shows that it runs and then its outcome, failures with
    // their reason.
    static void checkForUpdates(AppDelegate& delegate, bool userInitiated);
    // The application's File actions.
    static void newDocument(AppDelegate& delegate);
    // Shows the open panel (a sheet on the parent's window, or a window of its own without a parent); the
    // chosen workspace opens when it is accepted. Returns the panel.
    static WorkspaceOpenPanel* openDocument(AppDelegate& delegate, QWidget* parent);
    // Opens the workspace at the path (or brings its window to the front), remembers it among the recent
    // ones, and presents a failure; returns the window, or null on failure.
    static MainWindow* openDocumentAtPath(AppDelegate& delegate, const QString& path, QWidget* parent = nullptr);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct PaneCommand {
        QAction* item;
        QString actionName;
        QString title; // the item's own title, shown whenever no pane titles the command
    };

    void buildMenus();
    void buildPortfolioMenu();
    void buildWindowMenu();
    void runPaneCommand(const QString& actionName);
    void replay(bool (UndoManager::*possible)() const, void (UndoManager::*step)());
    void presentError(const QString& description);
    // A portfolio manager announced a change: when it is one of the document's, the document is edited.
    void portfolioDidChange(const PortfolioDidChange& change);
    void presentError(std::exception_ptr error);
    void didSave();
    // Saves the document to the package at the path: its own, or (`asNew`) the place chosen to save it as.
    // When that package changed on disk since the document read or saved it, the user chooses first
    // (askAboutChangedPackage). False when nothing was saved.
    bool saveTo(const std::shared_ptr<WorkspaceDocument>& document, const QString& path, bool asNew);
    enum class ChangedPackageAnswer { saveAnyway, saveAs, cancel };
    // The sheet saying that the package was changed by another application, answered before it returns.
    ChangedPackageAnswer askAboutChangedPackage(const QString& packagePath);

    std::weak_ptr<WorkspaceDocument> m_document;
    AppDelegate& m_delegate;
    UndoManager m_undoManager;
    MainSplitViewController* m_splitViewController = nullptr;
    QMenu* m_fileMenu = nullptr;
    QMenu* m_openRecentMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_portfolioMenu = nullptr;
    QMenu* m_windowMenu = nullptr;
    QMenu* m_helpMenu = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
    QAction* m_createPortfolioItem = nullptr;
    std::vector<PaneCommand> m_paneCommands;
    QAction* m_windowListStart = nullptr;
    std::vector<QAction*> m_windowListItems;
    int m_changeCount = 0;
    std::uint64_t m_savedUndoChangeCount = 0;
    bool m_documentClosed = false;
    NotificationCenter::ObserverToken m_portfolioChangeObserver;
    bool m_representsSample = false;
};

} // namespace quorvel
