/*
 * Gives a workspace document a Qt main window and carries the application's File, Edit, Portfolio,
 * Quotes, Window and Help menus, plus static helpers for new, open, settings and update checks.
 * The document reaches its window only through DocumentWindow, which owns the MainWindow, shows it
 * once a model is set and hides and deletes it when the document lets go. The unsaved mark comes
 * from two counts: changes made outside the undo manager, and the undo manager's change count
 * compared with a snapshot taken at the last save. Saving goes through saveTo, which asks the user
 * when the package changed on disk. Closing asks about unsaved changes and then closes the
 * document once, guarded by m_documentClosed.
 */
#include "MainWindow.h"

#include "Alert.h"
#include "AppDelegate.h"
#include "AppDelegateApplication.h"
#include "DescribedError.h"
#include "Dispatch.h"
#include "EditorSupport.h"
#include "MainSplitViewController.h"
#include "ObserveOnMainQueue.h"
#include "PortfolioDidChange.h"
#include "QuotedText.h"
#include "SettingsViewController.h"
#include "Updater.h"
#include "WorkspaceDocumentController.h"
#include "WorkspaceDocumentError.h"
#include "WorkspaceDocumentModel.h"
#include "WorkspaceOpenPanel.h"
#include "WorkspaceWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace quorvel {

namespace {

// Added by packagePathForSaving when a chosen path lacks it, and appended to the display name to
// suggest a Save As name.
const QString packageExtension = QStringLiteral(".quorvel");

// The document's view of its window: the main window, which it owns for its life.
class DocumentWindow : public WorkspaceWindow {
public:
    // Held through a QPointer, so once the MainWindow is deleted every call below does nothing.
    explicit DocumentWindow(MainWindow* window) : m_window(window) {}
    // documentDidClose comes first so that any later close event on the window is accepted without
    // prompting or closing the document a second time; deleteLater waits for the event loop rather
    // than deleting inside the caller's stack.
    ~DocumentWindow() override
    {
        if (m_window) {
            m_window->documentDidClose();
            m_window->hide();
            m_window->deleteLater();
        }
    }

    // Fails only when the window or its split view is gone. The window is shown after the model
    // and title are set, so it first appears with its content.
    bool setDocumentModel(const std::shared_ptr<WorkspaceDocument::Model>& model) override
    {
        if (!m_window || !m_window->splitViewController())
            return false;
        m_window->splitViewController()->setDocumentModel(model);
        m_window->updateWindowTitle();
        m_window->show();
        return true;
    }

    // The first title gets AcceptRole and the rest ActionRole. The response is continueResponse
    // plus the clicked button's index: with buttons A, B, C, clicking C gives continueResponse +
    // 2. A dismissal through no listed button counts as index 0, the same as the first button.
    void showNewerVersionAlert(const WorkspaceDocument::NewerVersionAlert& alert,
                               std::function<void(int response)> didEnd) override
    {
        if (!m_window)
            return;
        auto* box =
            new Alert(QMessageBox::Warning, QStringLiteral("Quorvel"), alert.message, QMessageBox::NoButton, m_window);
        box->setInformativeText(alert.informativeText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        std::vector<QAbstractButton*> buttons;
        for (const QString& title : alert.buttons)
            buttons.push_back(
                box->addButton(title, buttons.empty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole));
        // The box is the connection's context, so the handler goes with it, and WA_DeleteOnClose
        // deletes the box after it finishes.
        QObject::connect(box, &QMessageBox::finished, box, [box, buttons, didEnd = std::move(didEnd)] {
            const auto found = std::find(buttons.begin(), buttons.end(), box->clickedButton());
            const int index = found == buttons.end() ? 0 : static_cast<int>(found - buttons.begin());
            didEnd(WorkspaceDocument::continueResponse + index);
        });
        box->open();
    }

    // Blocks in exec until dismissed; with the window gone, m_window is null and the alert has no
    // parent.
    void presentError(const std::exception& error) override
    {
        Alert box(QMessageBox::Warning, QStringLiteral("Quorvel"), describeError(error), QMessageBox::Ok, m_window);
        box.exec();
    }

private:
    QPointer<MainWindow> m_window;
};

// A window-modal alert on the window (or an alert of its own without one) that goes when dismissed.
Alert* showAlert(QWidget* window, QMessageBox::Icon icon, const QString& message,
                 const QString& informativeText = QString())
{
    // The informative text defaults to empty; only the parameter order differs from
    // Alert::present.
    return Alert::present(window, message, informativeText, icon);
}

// The Portfolio menu: the pane commands by the names of their actions, with their titles and shortcuts.
struct PortfolioMenuEntry {
    const char* actionName; // null: a separator
    const char* title;
    QKeySequence shortcut;
};

// Each action name doubles as the menu item's objectName and as the key that the split view
// resolves to a pane action. Titles are UTF-8 because of the ellipsis, hence fromUtf8 in
// buildPortfolioMenu.
std::vector<PortfolioMenuEntry> portfolioMenuEntries()
{
    return {
        {"createTransactionAction", "New Transaction…", QKeySequence(Qt::CTRL | Qt::Key_T)},
        {"modifyTransactionAction", "Modify Transaction…", QKeySequence(Qt::CTRL | Qt::Key_E)},
        {"deleteTransactionAction", "Delete Transaction", QKeySequence(Qt::CTRL | Qt::Key_Backspace)},
        {nullptr, nullptr, {}},
        {"editPortfolioAction", "Portfolio Settings…", QKeySequence(Qt::CTRL | Qt::Key_I)},
        {"importAction", "Import Transactions…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_I)},
        {"exportAction", "Export…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
        {nullptr, nullptr, {}},
        {"deletePortfolioAction", "Delete Portfolio…", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backspace)},
    };
}

// The title a window goes by in the Window menu.
QString plainTitle(const QWidget* window)
{
    QString title = window->windowTitle();
    // Drops the modified-mark placeholder that updateWindowTitle appends, so "Budget[*]" is listed
    // as "Budget".
    title.remove(QStringLiteral("[*]"));
    return title;
}

// Empty when the dialog is cancelled. Otherwise the extension is ensured: "/home/u/Budget" becomes
// "/home/u/Budget.quorvel", while "/home/u/Budget.quorvel" stays as is.
QString packagePathForSaving(QWidget* parent, const QString& suggestedName)
{
    QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save Workspace"), suggestedName,
                                                QStringLiteral("Quorvel Workspace (*.quorvel)"));
    if (path.isEmpty())
        return path;
    if (!path.endsWith(packageExtension))
        path += packageExtension;
    return path;
}

} // namespace

MainWindow::MainWindow(std::weak_ptr<WorkspaceDocument> document, AppDelegate& delegate)
    : m_document(std::move(document)), m_delegate(delegate)
{
    // Closing only hides the window; its deletion comes from DocumentWindow's destructor.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Must exist before buildMenus, because buildPortfolioMenu calls validateMenuItems, which
    // queries the split view.
    m_splitViewController = new MainSplitViewController(MainSplitViewController::DetailPanes::standard(), this);
    m_splitViewController->setUndoManager(&m_undoManager);
    // A change the split view reports counts as a change outside the undo manager until the next
    // save.
    connect(m_splitViewController, &MainSplitViewController::documentChanged, this, &MainWindow::updateChangeCount);
    setCentralWidget(m_splitViewController);
    resize(1100, 720);
    // The handler captures this, so the destructor clears it.
    m_undoManager.setChangeHandler([this] { setWindowModified(isDocumentEdited()); });
    // Changes that no undo manager records (an import) leave unsaved changes as much as those that one does.
    m_portfolioChangeObserver = observeOnMainQueue(this, &MainWindow::portfolioDidChange);
    buildMenus();
    updateWindowTitle();
    // Shortcuts find the Edit and Portfolio items enabled after what can be done at that moment.
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow()
{
    // The filter is installed on the whole application, so it must go before this window does, or
    // other objects' events would still reach it.
    qApp->removeEventFilter(this);
    m_undoManager.setChangeHandler(nullptr);
}

std::unique_ptr<WorkspaceWindow> MainWindow::makeWindow(WorkspaceDocument& document, AppDelegate& delegate)
{
    // weak_from_this gives an empty pointer unless the document is already owned by a shared_ptr;
    // the window starts hidden.
    auto* window = new MainWindow(document.weak_from_this(), delegate);
    return std::make_unique<DocumentWindow>(window);
}

// A linear scan of the top-level widgets. A null document gives null, and a window whose document
// has expired never matches.
MainWindow* MainWindow::forDocument(const std::shared_ptr<WorkspaceDocument>& document)
{
    if (!document)
        return nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* window = dynamic_cast<MainWindow*>(widget); window && window->document() == document)
            return window;
    }
    return nullptr;
}

// Follows the controller's document order; documents without a window are skipped.
std::vector<MainWindow*> MainWindow::workspaceWindows(AppDelegate& delegate)
{
    std::vector<MainWindow*> windows;
    for (const auto& document : delegate.documentController().documents()) {
        if (MainWindow* window = forDocument(document))
            windows.push_back(window);
    }
    return windows;
}

void MainWindow::buildMenus()
{
    // These actions belong to the application and are shared, so the same QAction is added to
    // every window's menu bar.
    auto& items = m_delegate.application().menuItems;

    m_fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    m_fileMenu->addAction(QStringLiteral("New Workspace"), QKeySequence::New, this,
                          [this] { newDocument(m_delegate); });
    m_fileMenu->addAction(QStringLiteral("Open…"), QKeySequence::Open, this,
                          [this] { openDocument(m_delegate, this); });
    m_openRecentMenu = m_fileMenu->addMenu(QStringLiteral("Open Recent"));
    connect(m_openRecentMenu, &QMenu::aboutToShow, this, &MainWindow::updateOpenRecentMenu);
    // Filled once now as well, not only when the menu is about to show.
    updateOpenRecentMenu();
    m_fileMenu->addAction(items.openSample);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(QStringLiteral("Close"), QKeySequence::Close, this, [this] { close(); });
    m_fileMenu->addAction(QStringLiteral("Save"), QKeySequence::Save, this, [this] { saveDocument(); });
    m_fileMenu->addAction(QStringLiteral("Save As…"), QKeySequence::SaveAs, this, [this] { saveDocumentAs(); });
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(items.settings);
    m_fileMenu->addSeparator();
    // The windows stay alive after close (no delete on close), so the list taken before the loop
    // stays valid. Hidden windows are skipped.
    m_fileMenu->addAction(QStringLiteral("Quit"), QKeySequence::Quit, qApp, [] {
        // Each workspace window asks about its unsaved changes; any cancellation keeps the application running.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = dynamic_cast<MainWindow*>(widget); window && window->isVisible() && !window->close())
                return;
        }
        QApplication::quit();
    });

    m_editMenu = menuBar()->addMenu(QStringLiteral("&Edit"));
    m_undoAction = m_editMenu->addAction(QStringLiteral("Undo"), QKeySequence::Undo, this, [this] { undo(); });
    m_redoAction = m_editMenu->addAction(QStringLiteral("Redo"), QKeySequence::Redo, this, [this] { redo(); });
    // Undo and Redo titles and states are only refreshed here and in validateMenuItems' other
    // triggers.
    connect(m_editMenu, &QMenu::aboutToShow, this, &MainWindow::validateMenuItems);

    buildPortfolioMenu();

    QMenu* quotes = menuBar()->addMenu(QStringLiteral("&Quotes"));
    quotes->addMenu(items.priceAdjustmentMenu);
    quotes->addAction(items.dataSourceParent);
    quotes->addSeparator();
    quotes->addAction(items.emptyCache);

    buildWindowMenu();

    m_helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    for (QAction* action : items.help)
        m_helpMenu->addAction(action);
    m_helpMenu->addSeparator();
    m_helpMenu->addAction(items.checkForUpdates);
}

void MainWindow::buildPortfolioMenu()
{
    // buildMenus calls this after creating m_undoAction and m_redoAction, which validateMenuItems
    // at the end needs.
    m_portfolioMenu = menuBar()->addMenu(QStringLiteral("&Portfolio"));
    m_createPortfolioItem =
        m_portfolioMenu->addAction(QStringLiteral("New Portfolio…"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
                                   this, [this] { m_splitViewController->createPortfolioAction(); });
    // The name lets portfolioMenuItem find this item alongside the pane commands.
    m_createPortfolioItem->setObjectName(QStringLiteral("createPortfolioAction"));
    m_portfolioMenu->addSeparator();
    for (const auto& entry : portfolioMenuEntries()) {
        if (!entry.actionName) {
            m_portfolioMenu->addSeparator();
            continue;
        }
        const QString name = QString::fromLatin1(entry.actionName);
        QAction* item = m_portfolioMenu->addAction(QString::fromUtf8(entry.title), entry.shortcut, this,
                                                   [this, name] { runPaneCommand(name); });
        item->setObjectName(name);
        // The title is kept so that validateMenuItems can restore it when no pane supplies one.
        m_paneCommands.push_back({item, name, item->text()});
    }
    connect(m_portfolioMenu, &QMenu::aboutToShow, this, &MainWindow::validateMenuItems);
    validateMenuItems();
}

void MainWindow::buildWindowMenu()
{
    m_windowMenu = menuBar()->addMenu(QStringLiteral("&Window"));
    m_windowMenu->addAction(QStringLiteral("Minimize"), QKeySequence(Qt::CTRL | Qt::Key_M), this,
                            [this] { showMinimized(); });
    m_windowMenu->addAction(QStringLiteral("Zoom"), this, [this] {
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
    m_windowMenu->addSeparator();
    m_windowMenu->addAction(m_delegate.application().menuItems.networkActivityWindow);
    m_windowMenu->addSeparator();
    // Minimized windows are restored first. This window is raised and activated last, so it ends
    // on top with focus.
    m_windowMenu->addAction(QStringLiteral("Bring All to Front"), this, [this] {
        for (MainWindow* window : workspaceWindows(m_delegate)) {
            if (window->isMinimized())
                window->showNormal();
            window->raise();
        }
        raise();
        activateWindow();
    });
    // The dynamic list of windows goes after this separator; updateWindowList appends its items at
    // the end of the menu.
    m_windowListStart = m_windowMenu->addSeparator();
    connect(m_windowMenu, &QMenu::aboutToShow, this, &MainWindow::updateWindowList);
}

// The window's own create-portfolio item is checked first, then the pane commands in menu order;
// an unknown name gives null.
QAction* MainWindow::portfolioMenuItem(const QString& actionName) const
{
    if (actionName == m_createPortfolioItem->objectName())
        return m_createPortfolioItem;
    for (const auto& command : m_paneCommands) {
        if (command.actionName == actionName)
            return command.item;
    }
    return nullptr;
}

// Undo and Redo take the undo manager's action name: "Add Transaction" gives "Undo Add
// Transaction", and an empty name gives plain "Undo". New Portfolio needs a model with at least
// one portfolio manager. A pane command is enabled only when the split view both finds a target
// and validates it.
void MainWindow::validateMenuItems()
{
    const QString undoName = m_undoManager.undoActionName();
    const QString redoName = m_undoManager.redoActionName();
    m_undoAction->setEnabled(m_undoManager.canUndo());
    m_redoAction->setEnabled(m_undoManager.canRedo());
    m_undoAction->setText(undoName.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + undoName);
    m_redoAction->setText(redoName.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + redoName);

    const auto model = m_splitViewController->documentModel();
    m_createPortfolioItem->setEnabled(model && !model->portfolioManagers.empty());
    for (const auto& command : m_paneCommands) {
        QAction* target = m_splitViewController->supplementalTargetForAction(command.actionName);
        const bool enabled = target && m_splitViewController->validateAction(target);
        command.item->setEnabled(enabled);
        // The pane titles some of its commands after what they act on ("Delete 3 Transactions"); without a
        // pane to act, the item takes its own title back.
        command.item->setText(target && !target->text().isEmpty() ? target->text() : command.title);
    }
}

// Validity is checked again at trigger time, so an item whose enabled state has gone stale does
// nothing.
void MainWindow::runPaneCommand(const QString& actionName)
{
    QAction* target = m_splitViewController->supplementalTargetForAction(actionName);
    if (target && m_splitViewController->validateAction(target))
        target->trigger();
}

// ShortcutOverride arrives before a shortcut is matched, so the items are revalidated just before
// their shortcuts can fire. Events from other windows' widgets are ignored, and the event is
// always passed on.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride) {
        auto* widget = qobject_cast<QWidget*>(watched);
        if ((widget && widget->window() == this) || watched == windowHandle())
            validateMenuItems();
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::undo()
{
    replay(&UndoManager::canUndo, &UndoManager::undo);
}

void MainWindow::redo()
{
    replay(&UndoManager::canRedo, &UndoManager::redo);
}

// Nothing happens while the step is impossible or an undo group is still open (groupingLevel above
// zero). Exceptions of any type are caught.
void MainWindow::replay(bool (UndoManager::*possible)() const, void (UndoManager::*step)())
{
    if (!(m_undoManager.*possible)() || m_undoManager.groupingLevel() != 0)
        return;
    try {
        (m_undoManager.*step)();
    } catch (...) {
        // The refused step stays where it was; the user learns why and goes on working.
        presentError(std::current_exception());
    }
}

// The old items are removed and deleted later, then one checkable item is added per workspace
// window, with this window checked.
void MainWindow::updateWindowList()
{
    for (QAction* item : m_windowListItems) {
        m_windowMenu->removeAction(item);
        item->deleteLater();
    }
    m_windowListItems.clear();
    for (MainWindow* window : workspaceWindows(m_delegate)) {
        auto* item = new QAction(plainTitle(window), m_windowMenu);
        item->setCheckable(true);
        item->setChecked(window == this);
        QPointer<MainWindow> target(window);
        // The QPointer lets an item whose window was deleted after the menu was built do nothing.
        connect(item, &QAction::triggered, this, [target] {
            if (!target)
                return;
            if (target->isMinimized())
                target->showNormal();
            target->raise();
            target->activateWindow();
        });
        m_windowMenu->addAction(item);
        m_windowListItems.push_back(item);
    }
}

// Each item is titled with the complete base name: "/home/u/Budget.v2.quorvel" shows as
// "Budget.v2", with the native path as tooltip and status tip. With no paths there is a disabled
// placeholder, and Clear Menu is disabled too.
void MainWindow::updateOpenRecentMenu()
{
    m_openRecentMenu->clear();
    auto& controller = m_delegate.documentController();
    const QStringList paths = controller.recentDocumentPaths();
    for (const QString& path : paths) {
        QAction* item = m_openRecentMenu->addAction(QFileInfo(path).completeBaseName(), this,
                                                    [this, path] { openDocumentAtPath(m_delegate, path, this); });
        item->setToolTip(QDir::toNativeSeparators(path));
        item->setStatusTip(QDir::toNativeSeparators(path));
    }
    if (paths.isEmpty())
        m_openRecentMenu->addAction(QStringLiteral("No Recent Workspaces"))->setEnabled(false);
    m_openRecentMenu->addSeparator();
    // The menu is rebuilt when it next opens, not while this item is being triggered.
    QAction* clear = m_openRecentMenu->addAction(QStringLiteral("Clear Menu"), this,
                                                 [this] { m_delegate.documentController().clearRecentDocuments(); });
    clear->setEnabled(!paths.isEmpty());
}

// Only didSave resets this count, so undoing never clears changes counted here.
void MainWindow::updateChangeCount()
{
    ++m_changeCount;
    setWindowModified(true);
}

// The change is ignored once the document is gone, has no model, or the window has closed. Raw
// pointers are compared so that managers of other documents do not mark this one.
void MainWindow::portfolioDidChange(const PortfolioDidChange& change)
{
    const PortfolioManager* manager = change.manager.get();
    const auto document = m_document.lock();
    if (!document || !document->model() || m_documentClosed)
        return;
    const auto& managers = document->model()->portfolioManagers;
    if (std::any_of(managers.begin(), managers.end(), [manager](const auto& own) { return own.get() == manager; }))
        updateChangeCount();
}

// Edited when any untracked change was made since the last save, or the undo manager's count has
// moved off its saved snapshot. Saved at 5 and now at 7 means edited; back at 5 with m_changeCount
// zero means clean.
bool MainWindow::isDocumentEdited() const
{
    return m_changeCount > 0 || m_undoManager.changeCount() != m_savedUndoChangeCount;
}

// With a file path, the name is its complete base name; without one, it is the sample name while
// flagged, else the draft name.
QString MainWindow::displayName() const
{
    const auto document = m_document.lock();
    if (document && document->filePath())
        return QFileInfo(*document->filePath()).completeBaseName();
    return m_representsSample ? QStringLiteral("Sample Workspace") : WorkspaceDocument::defaultDraftName();
}

void MainWindow::updateWindowTitle()
{
    // Qt shows the "[*]" placeholder as the modified mark only while windowModified is true.
    setWindowTitle(displayName() + QStringLiteral("[*]"));
    setWindowModified(isDocumentEdited());
}

void MainWindow::setRepresentsSample(bool representsSample)
{
    m_representsSample = representsSample;
    // didSave clears the flag again, once the sample is saved under a path of its own.
    updateWindowTitle();
}

// Strings go to a window-modal alert; the exception overload below goes to EditorSupport.
void MainWindow::presentError(const QString& description)
{
    showAlert(this, QMessageBox::Warning, description);
}

void MainWindow::presentError(std::exception_ptr error)
{
    EditorSupport::presentError(this, std::move(error));
}

// False when the document has expired. A document without a path goes through the Save As flow.
bool MainWindow::saveDocument()
{
    const auto document = m_document.lock();
    if (!document)
        return false;
    if (!document->filePath())
        return saveDocumentAs();
    return saveTo(document, *document->filePath(), false);
}

bool MainWindow::saveDocumentAs()
{
    const auto document = m_document.lock();
    if (!document)
        return false;
    // Suggests the current path, or the display name plus the extension, such as "Sample
    // Workspace.quorvel".
    const QString suggested = document->filePath() ? *document->filePath() : displayName() + packageExtension;
    const QString path = packagePathForSaving(this, suggested);
    if (path.isEmpty())
        return false;
    return saveTo(document, path, true);
}

// The first attempt refuses to overwrite a package that changed on disk. Only packageChangedOnDisk
// leads to the question; every other failure is presented and gives false. Saving anyway retries
// with replace, and the loop asks again if that also reports a change.
bool MainWindow::saveTo(const std::shared_ptr<WorkspaceDocument>& document, const QString& path, bool asNew)
{
    auto& controller = m_delegate.documentController();
    auto changedPackage = WorkspaceDocument::ChangedPackage::refuse;
    for (;;) {
        try {
            if (asNew)
                controller.saveDocumentAs(document, path, changedPackage);
            else
                controller.saveDocument(document, changedPackage);
            break;
        } catch (const WorkspaceDocument::Error& error) {
            if (error.code() != WorkspaceDocument::Error::Code::packageChangedOnDisk) {
                presentError(describeError(error));
                return false;
            }
        } catch (const std::exception& error) {
            presentError(describeError(error));
            return false;
        }
        switch (askAboutChangedPackage(path)) {
        case ChangedPackageAnswer::saveAnyway:
            changedPackage = WorkspaceDocument::ChangedPackage::replace;
            break;
        case ChangedPackageAnswer::saveAs:
            // Starts a fresh Save As, which re-enters saveTo with asNew and returns its result.
            return saveDocumentAs();
        case ChangedPackageAnswer::cancel:
            return false;
        }
    }
    // Recent paths and the saved state are updated only after a save succeeded.
    if (asNew)
        controller.noteNewRecentDocument(path);
    didSave();
    return true;
}

MainWindow::ChangedPackageAnswer MainWindow::askAboutChangedPackage(const QString& packagePath)
{
    Alert alert(QMessageBox::Warning, QStringLiteral("Quorvel"),
                QStringLiteral("The workspace “%1” was changed by another application since you opened or last "
                               "saved it.")
                    .arg(visibleText(QFileInfo(packagePath).completeBaseName())),
                QMessageBox::NoButton, this);
    alert.setInformativeText(QStringLiteral("If you save anyway, the other application’s changes are lost. To keep "
                                            "both, save your version as a new workspace."));
    // The default is Save As, so Return picks the choice that loses nothing; Escape, or any
    // dismissal without a listed button, answers cancel.
    QAbstractButton* saveAnyway = alert.addButton(QStringLiteral("Save Anyway"), QMessageBox::DestructiveRole);
    QPushButton* saveAs = alert.addButton(QStringLiteral("Save As…"), QMessageBox::AcceptRole);
    alert.addButton(QMessageBox::Cancel);
    alert.setDefaultButton(saveAs);
    alert.setEscapeButton(QMessageBox::Cancel);
    // A sheet on this window: the user answers before the save goes on, and other windows stay usable.
    alert.setWindowModality(Qt::WindowModal);
    alert.exec();
    if (alert.clickedButton() == saveAnyway)
        return ChangedPackageAnswer::saveAnyway;
    if (alert.clickedButton() == saveAs)
        return ChangedPackageAnswer::saveAs;
    return ChangedPackageAnswer::cancel;
}

// Both counts are reset, so isDocumentEdited is false until the next change; clearing the sample
// flag lets the title show the package name.
void MainWindow::didSave()
{
    m_changeCount = 0;
    m_savedUndoChangeCount = m_undoManager.changeCount();
    m_representsSample = false;
    updateWindowTitle();
}
// Once the document is closed, the close is accepted without asking. Cancel, or a Save that fails
// or is cancelled, ignores the event and the window stays open. Discard goes straight on.
void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_documentClosed) {
        event->accept();
        return;
    }
    if (isDocumentEdited()) {
        Alert prompt(QMessageBox::Warning, QStringLiteral("Quorvel"),
                     QStringLiteral("Do you want to save the changes made to the workspace “%1”?")
                         .arg(visibleText(displayName())),
                     QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, this);
        prompt.setInformativeText(QStringLiteral("Your changes will be lost if you don’t save them."));
        prompt.setDefaultButton(QMessageBox::Save);
        const int answer = prompt.exec();
        if (answer == QMessageBox::Cancel || (answer == QMessageBox::Save && !saveDocument())) {
            event->ignore();
            return;
        }
    }
    event->accept();
    // The flag is set before the controller is told, so close events that arrive later are
    // accepted without asking again.
    m_documentClosed = true;
    if (const auto document = m_document.lock())
        m_delegate.documentController().closeDocument(document);
}

// Keeps one settings window in the application's settingsWindow. It is deleted on close, and
// WA_QuitOnClose false keeps its closing out of the decision to quit.
SettingsViewController* MainWindow::showSettings(AppDelegate& delegate)
{
    auto& app = delegate.application();
    if (!app.settingsWindow) {
        auto* settings = new SettingsViewController(delegate);
        settings->setAttribute(Qt::WA_DeleteOnClose);
        settings->setAttribute(Qt::WA_QuitOnClose, false);
        settings->setWindowFlag(Qt::Dialog);
        // Centred on the window it was opened from, else on the screen.
        QRect area = settings->screen() ? settings->screen()->availableGeometry() : QRect();
        if (QWidget* active = QApplication::activeWindow(); active && active != settings)
            area = active->frameGeometry();
        if (area.isValid())
            settings->move(area.center() - settings->rect().center());
        app.settingsWindow = settings;
    }
    app.settingsWindow->show();
    app.settingsWindow->raise();
    app.settingsWindow->activateWindow();
    return static_cast<SettingsViewController*>(app.settingsWindow.data());
}

void MainWindow::checkForUpdates(AppDelegate& delegate, bool userInitiated)
{
    // Shared by every call. Because the alert deletes itself on close, including Cancel, the
    // pointer goes null and marks the check as abandoned.
    static QPointer<Alert> checking;
    if (userInitiated) {
        if (checking)
            return; // one check at a time
        checking = new Alert(QMessageBox::Information, QStringLiteral("Software Update"),
                             QStringLiteral("Checking for updates…"), QMessageBox::Cancel);
        checking->setAttribute(Qt::WA_DeleteOnClose);
        checking->setAttribute(Qt::WA_QuitOnClose, false);
        checking->open();
    }
    // Checks the user did not ask for never touch the checking alert, even while one is shown.
    delegate.updateController().checkForUpdates([userInitiated](Updater::CheckResult result) {
        if (!userInitiated) {
            if (result.outcome == Updater::CheckResult::Outcome::updateAvailable)
                showAlert(nullptr, QMessageBox::Information, result.message);
            return;
        }
        // Cancelled while it ran: the user no longer waits for an answer.
        if (!checking)
            return;
        checking->close();
        if (result.outcome == Updater::CheckResult::Outcome::failed)
            showAlert(nullptr, QMessageBox::Warning, QStringLiteral("Quorvel couldn’t check for updates."),
                      result.message);
        else
            showAlert(nullptr, QMessageBox::Information, result.message);
    });
}

// Failures show on the active window, or unparented when there is none.
void MainWindow::newDocument(AppDelegate& delegate)
{
    try {
        delegate.documentController().newDocument();
    } catch (const std::exception& error) {
        showAlert(QApplication::activeWindow(), QMessageBox::Warning, describeError(error));
    }
}

WorkspaceOpenPanel* MainWindow::openDocument(AppDelegate& delegate, QWidget* parent)
{
    QWidget* window = parent ? parent->window() : nullptr;
    const QStringList recent = delegate.documentController().recentDocumentPaths();
    // Starts in the folder of the most recent workspace, else the home folder.
    const QString directory = recent.isEmpty() ? QDir::homePath() : QFileInfo(recent.front()).absolutePath();
    auto* panel = new WorkspaceOpenPanel(window, directory);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    QPointer<QWidget> weakWindow(window);
    // The delegate is captured by reference and must outlive the panel; weakWindow lets the open
    // go on unparented if the window was deleted meanwhile.
    connect(panel, &QDialog::accepted, panel, [&delegate, panel, weakWindow] {
        const QString path = panel->chosenPath();
        if (!path.isEmpty())
            openDocumentAtPath(delegate, path, weakWindow);
    });
    // A sheet on the window when there is one, else a window of its own.
    if (window)
        panel->open();
    else
        panel->show();
    return panel;
}

// The path becomes recent only after the open succeeded. The error names the file with its
// extension. The result is null when the open succeeded but no window has the document yet.
MainWindow* MainWindow::openDocumentAtPath(AppDelegate& delegate, const QString& path, QWidget* parent)
{
    std::shared_ptr<WorkspaceDocument> document;
    try {
        document = delegate.documentController().openDocument(path);
    } catch (const std::exception& error) {
        showAlert(
            parent ? parent->window() : nullptr, QMessageBox::Warning,
            QStringLiteral("The workspace “%1” could not be opened.").arg(visibleText(QFileInfo(path).fileName())),
            describeError(error));
        return nullptr;
    }
    delegate.documentController().noteNewRecentDocument(path);
    // A workspace that is open already comes to the front.
    MainWindow* window = forDocument(document);
    if (window) {
        if (window->isMinimized())
            window->showNormal();
        window->raise();
        window->activateWindow();
    }
    return window;
}

} // namespace quorvel
