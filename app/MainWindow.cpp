#include "MainWindow.h"

#include "AppDelegate.h"
#include "AppDelegateApplication.h"
#include "Dispatch.h"
#include "MainSplitViewController.h"
#include "PortfolioManager.h"
#include "SettingsViewController.h"
#include "Updater.h"
#include "WorkspaceDocumentController.h"
#include "WorkspaceDocumentModel.h"
#include "WorkspaceWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <algorithm>

namespace quorvel {

namespace {

const QString packageExtension = QStringLiteral(".quorvel");

// The document's view of its window: the main window, which it owns for its life.
class DocumentWindow : public WorkspaceWindow {
public:
    explicit DocumentWindow(MainWindow* window) : m_window(window) {}
    ~DocumentWindow() override
    {
        if (m_window) {
            m_window->documentDidClose();
            m_window->hide();
            m_window->deleteLater();
        }
    }

    bool setDocumentModel(const std::shared_ptr<WorkspaceDocument::Model>& model) override
    {
        if (!m_window || !m_window->splitViewController())
            return false;
        m_window->splitViewController()->setDocumentModel(model);
        m_window->updateWindowTitle();
        m_window->show();
        return true;
    }

    void showNewerVersionAlert(const WorkspaceDocument::NewerVersionAlert& alert,
                               std::function<void(int response)> didEnd) override
    {
        if (!m_window)
            return;
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Quorvel"), alert.message,
                                    QMessageBox::NoButton, m_window);
        box->setInformativeText(alert.informativeText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        std::vector<QAbstractButton*> buttons;
        for (const QString& title : alert.buttons)
            buttons.push_back(
                box->addButton(title, buttons.empty() ? QMessageBox::AcceptRole : QMessageBox::ActionRole));
        QObject::connect(box, &QMessageBox::finished, box, [box, buttons, didEnd = std::move(didEnd)] {
            const auto found = std::find(buttons.begin(), buttons.end(), box->clickedButton());
            const int index = found == buttons.end() ? 0 : static_cast<int>(found - buttons.begin());
            didEnd(WorkspaceDocument::continueResponse + index);
        });
        box->open();
    }

    void presentError(const std::exception& error) override
    {
        QMessageBox::warning(m_window, QStringLiteral("Quorvel"), QString::fromUtf8(error.what()));
    }

private:
    QPointer<MainWindow> m_window;
};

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
    setAttribute(Qt::WA_DeleteOnClose, false);
    m_splitViewController = new MainSplitViewController(MainSplitViewController::DetailPanes::standard(), this);
    m_splitViewController->setUndoManager(&m_undoManager);
    m_splitViewController->setDocumentChangeHandler([this] { updateChangeCount(); });
    setCentralWidget(m_splitViewController);
    resize(1100, 720);
    m_undoManager.setChangeHandler([this] { setWindowModified(isDocumentEdited()); });
    // Changes that no undo manager records (an import) leave unsaved changes as much as those that one does.
    QPointer<MainWindow> weakSelf(this);
    m_portfolioChangeObserver = NotificationCenter::defaultCenter().addObserver(
        PortfolioManager::didChangePortfolioNotification(), nullptr,
        [weakSelf](const NotificationCenter::Notification& notification) {
            if (weakSelf)
                weakSelf->portfolioManagerDidChange(notification.object);
        },
        DispatchQueue::mainQueue());
    buildMenus();
    updateWindowTitle();
}

MainWindow::~MainWindow()
{
    m_undoManager.setChangeHandler(nullptr);
}

std::unique_ptr<WorkspaceWindow> MainWindow::makeWindow(WorkspaceDocument& document, AppDelegate& delegate)
{
    auto* window = new MainWindow(document.weak_from_this(), delegate);
    return std::make_unique<DocumentWindow>(window);
}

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

void MainWindow::buildMenus()
{
    auto& items = m_delegate.application().menuItems;

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("New Workspace"), QKeySequence::New, this, [this] { newDocument(m_delegate); });
    file->addAction(QStringLiteral("Open…"), QKeySequence::Open, this, [this] { openDocument(m_delegate, this); });
    file->addAction(items.openSample);
    file->addSeparator();
    file->addAction(QStringLiteral("Close"), QKeySequence::Close, this, [this] { close(); });
    file->addAction(QStringLiteral("Save"), QKeySequence::Save, this, [this] { saveDocument(); });
    file->addAction(QStringLiteral("Save As…"), QKeySequence::SaveAs, this, [this] { saveDocumentAs(); });
    file->addSeparator();
    file->addAction(items.settings);
    file->addSeparator();
    file->addAction(QStringLiteral("Quit"), QKeySequence::Quit, qApp, [] {
        // Each workspace window asks about its unsaved changes; any cancellation keeps the application running.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* window = dynamic_cast<MainWindow*>(widget); window && window->isVisible() && !window->close())
                return;
        }
        QApplication::quit();
    });

    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    QAction* undo = edit->addAction(QStringLiteral("Undo"), QKeySequence::Undo, this, [this] {
        if (m_undoManager.canUndo() && m_undoManager.groupingLevel() == 0)
            m_undoManager.undo();
    });
    QAction* redo = edit->addAction(QStringLiteral("Redo"), QKeySequence::Redo, this, [this] {
        if (m_undoManager.canRedo() && m_undoManager.groupingLevel() == 0)
            m_undoManager.redo();
    });
    connect(edit, &QMenu::aboutToShow, this, [this, undo, redo] {
        const QString undoName = m_undoManager.undoActionName();
        const QString redoName = m_undoManager.redoActionName();
        undo->setEnabled(m_undoManager.canUndo());
        redo->setEnabled(m_undoManager.canRedo());
        undo->setText(undoName.isEmpty() ? QStringLiteral("Undo") : QStringLiteral("Undo ") + undoName);
        redo->setText(redoName.isEmpty() ? QStringLiteral("Redo") : QStringLiteral("Redo ") + redoName);
    });

    QMenu* quotes = menuBar()->addMenu(QStringLiteral("&Quotes"));
    quotes->addMenu(items.priceAdjustmentMenu);
    quotes->addAction(items.dataSourceParent);
    quotes->addSeparator();
    quotes->addAction(items.emptyCache);

    QMenu* windowMenu = menuBar()->addMenu(QStringLiteral("&Window"));
    windowMenu->addAction(items.networkActivityWindow);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    for (QAction* action : items.help)
        help->addAction(action);
    help->addSeparator();
    help->addAction(items.checkForUpdates);
}

void MainWindow::updateChangeCount()
{
    ++m_changeCount;
    setWindowModified(true);
}

void MainWindow::portfolioManagerDidChange(const void* manager)
{
    const auto document = m_document.lock();
    if (!document || !document->model() || m_documentClosed)
        return;
    const auto& managers = document->model()->portfolioManagers;
    if (std::any_of(managers.begin(), managers.end(), [manager](const auto& own) { return own.get() == manager; }))
        updateChangeCount();
}

bool MainWindow::isDocumentEdited() const
{
    return m_changeCount > 0 || m_undoManager.changeCount() != m_savedUndoChangeCount;
}

void MainWindow::updateWindowTitle()
{
    const auto document = m_document.lock();
    QString name = WorkspaceDocument::defaultDraftName();
    if (document && document->filePath())
        name = QFileInfo(*document->filePath()).completeBaseName();
    setWindowTitle(name + QStringLiteral("[*]"));
    setWindowModified(isDocumentEdited());
}

void MainWindow::presentError(const QString& description)
{
    QMessageBox::warning(this, QStringLiteral("Quorvel"), description);
}

bool MainWindow::saveDocument()
{
    const auto document = m_document.lock();
    if (!document)
        return false;
    if (!document->filePath())
        return saveDocumentAs();
    try {
        m_delegate.documentController().saveDocument(document);
    } catch (const std::exception& error) {
        presentError(QString::fromUtf8(error.what()));
        return false;
    }
    m_changeCount = 0;
    m_savedUndoChangeCount = m_undoManager.changeCount();
    updateWindowTitle();
    return true;
}

bool MainWindow::saveDocumentAs()
{
    const auto document = m_document.lock();
    if (!document)
        return false;
    const QString suggested =
        document->filePath() ? *document->filePath() : WorkspaceDocument::defaultDraftName() + packageExtension;
    const QString path = packagePathForSaving(this, suggested);
    if (path.isEmpty())
        return false;
    try {
        m_delegate.documentController().saveDocumentAs(document, path);
    } catch (const std::exception& error) {
        presentError(QString::fromUtf8(error.what()));
        return false;
    }
    m_changeCount = 0;
    m_savedUndoChangeCount = m_undoManager.changeCount();
    updateWindowTitle();
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (m_documentClosed) {
        event->accept();
        return;
    }
    if (isDocumentEdited()) {
        const auto document = m_document.lock();
        const QString name = document && document->filePath() ? QFileInfo(*document->filePath()).completeBaseName()
                                                              : WorkspaceDocument::defaultDraftName();
        QMessageBox prompt(QMessageBox::Warning, QStringLiteral("Quorvel"),
                           QStringLiteral("Do you want to save the changes made to the workspace “%1”?").arg(name),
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
    m_documentClosed = true;
    if (const auto document = m_document.lock())
        m_delegate.documentController().closeDocument(document);
}

void MainWindow::showSettings(AppDelegate& delegate)
{
    auto& app = delegate.application();
    if (!app.settingsWindow) {
        auto* settings = new SettingsViewController(delegate);
        settings->setAttribute(Qt::WA_DeleteOnClose);
        settings->setAttribute(Qt::WA_QuitOnClose, false);
        app.settingsWindow = settings;
    }
    app.settingsWindow->show();
    app.settingsWindow->raise();
    app.settingsWindow->activateWindow();
}

void MainWindow::checkForUpdates(AppDelegate& delegate, bool userInitiated)
{
    delegate.updateController().checkForUpdates([userInitiated](Updater::CheckResult result) {
        if (!userInitiated && result.outcome != Updater::CheckResult::Outcome::updateAvailable)
            return;
        QMessageBox::information(QApplication::activeWindow(), QStringLiteral("Software Update"), result.message);
    });
}

void MainWindow::newDocument(AppDelegate& delegate)
{
    try {
        delegate.documentController().newDocument();
    } catch (const std::exception& error) {
        QMessageBox::warning(QApplication::activeWindow(), QStringLiteral("Quorvel"), QString::fromUtf8(error.what()));
    }
}

void MainWindow::openDocument(AppDelegate& delegate, QWidget* parent)
{
    const QString path = QFileDialog::getExistingDirectory(parent, QStringLiteral("Open Workspace"));
    if (path.isEmpty())
        return;
    try {
        const auto document = delegate.documentController().openDocument(path);
        // A workspace that is open already comes to the front.
        if (MainWindow* window = forDocument(document)) {
            window->raise();
            window->activateWindow();
        }
    } catch (const std::exception& error) {
        QMessageBox::warning(parent, QStringLiteral("Quorvel"), QString::fromUtf8(error.what()));
    }
}

} // namespace quorvel
