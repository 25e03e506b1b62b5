#pragma once

#include "NotificationCenter.h"
#include "UndoManager.h"
#include "WorkspaceDocument.h"

#include <cstdint>
#include <memory>

#include <QMainWindow>

namespace quorvel {

class AppDelegate;
class MainSplitViewController;
class WorkspaceWindow;

// A workspace window: the main split view under the application's menus, the window's undo manager and
// the document's unsaved-changes mark. Closing it asks to save unsaved changes, then closes the document.
// Main thread only.
class MainWindow : public QMainWindow {
public:
    MainWindow(std::weak_ptr<WorkspaceDocument> document, AppDelegate& delegate);
    ~MainWindow() override;

    MainSplitViewController* splitViewController() const { return m_splitViewController; }
    UndoManager& undoManager() { return m_undoManager; }
    std::shared_ptr<WorkspaceDocument> document() const { return m_document.lock(); }

    // A change was made to the document (the change count goes up).
    void updateChangeCount();
    // True while the document has changes that are not saved.
    bool isDocumentEdited() const;
    // Saves, asking for a place when the workspace has none yet; false when cancelled or failed.
    bool saveDocument();
    bool saveDocumentAs();
    // Refreshes the title from the document's package.
    void updateWindowTitle();
    // The document was closed elsewhere: closing the window must not close it again.
    void documentDidClose() { m_documentClosed = true; }

    // The window of the open document; null when it has none.
    static MainWindow* forDocument(const std::shared_ptr<WorkspaceDocument>& document);
    // What the application hands the workspace documents as their window.
    static std::unique_ptr<WorkspaceWindow> makeWindow(WorkspaceDocument& document, AppDelegate& delegate);
    // Shows the settings pane in a window of its own.
    static void showSettings(AppDelegate& delegate);
    // Checks for updates and tells the user the outcome; a check the user did not ask for speaks only when
    // there is an update.
    static void checkForUpdates(AppDelegate& delegate, bool userInitiated);
    // The application's File actions.
    static void newDocument(AppDelegate& delegate);
    static void openDocument(AppDelegate& delegate, QWidget* parent);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void buildMenus();
    void presentError(const QString& description);
    // A portfolio manager announced a change: when it is one of the document's, the document is edited.
    void portfolioManagerDidChange(const void* manager);

    std::weak_ptr<WorkspaceDocument> m_document;
    AppDelegate& m_delegate;
    UndoManager m_undoManager;
    MainSplitViewController* m_splitViewController = nullptr;
    int m_changeCount = 0;
    std::uint64_t m_savedUndoChangeCount = 0;
    bool m_documentClosed = false;
    NotificationCenter::ObserverToken m_portfolioChangeObserver;
};

} // namespace quorvel
