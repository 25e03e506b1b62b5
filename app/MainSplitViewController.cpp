/*
 * Builds a workspace window's split view: a source list on the left and a stacked detail area on
 * the right that holds the empty-state pane plus whichever equity and portfolio panes the
 * DetailPanes factories produce. The source list's selection drives the detail area through
 * sourceObjectChanged, which picks the matching pane and installs that pane's handlers. The
 * document model is held weakly and pushed down to the source list and panes by
 * propagateDocumentModel. Creating and deleting portfolios edits the model's portfolios list
 * inside the source list's row insert and remove calls, then emits documentChanged. Stored
 * callbacks guard the controller with a QPointer, so they do nothing once it is destroyed.
 */
#include "MainSplitViewController.h"

#include "Alert.h"
#include "DescribedError.h"
#include "EmptyStateViewController.h"
#include "QuotedText.h"
#include "UndoManager.h"

#include <QAction>
#include <QMetaObject>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

// One shared, mutable instance made on first call, so start-up code can fill in its factories
// before any controller is built with the default argument.
MainSplitViewController::DetailPanes& MainSplitViewController::DetailPanes::standard()
{
    static DetailPanes panes;
    return panes;
}

MainSplitViewController::MainSplitViewController(const DetailPanes& panes, QWidget* parent)
    : QWidget(parent), m_createPortfolioSheet(panes.createPortfolioSheet)
{
    m_splitter = new QSplitter(Qt::Horizontal, this);
    m_masterSourceViewController = new MasterSourceViewController(m_splitter);
    m_detailTabViewController = new QStackedWidget(m_splitter);
    m_emptyStateViewController = new EmptyStateViewController(m_detailTabViewController);
    m_detailTabViewController->addWidget(m_emptyStateViewController);
    // The assignment inside the condition keeps a pane only when the factory exists and returns
    // non-null; otherwise m_equityPane stays empty and equities fall back to the empty-state pane.
    if (panes.makeEquityPane && (m_equityPane = panes.makeEquityPane(m_detailTabViewController)))
        m_detailTabViewController->addWidget(m_equityPane->widget());
    if (panes.makePortfolioPane && (m_portfolioPane = panes.makePortfolioPane(m_detailTabViewController)))
        m_detailTabViewController->addWidget(m_portfolioPane->widget());
    m_splitter->addWidget(m_masterSourceViewController);
    m_splitter->addWidget(m_detailTabViewController);
    // Only the detail area grows when the window widens, from a starting split of 260 to 740; no
    // side can be dragged shut.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({260, 740});
    m_splitter->setChildrenCollapsible(false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_splitter);

    // The default confirmation blocks every window while it runs and answers true only when the
    // clicked button is "Delete"; closing the alert any other way answers false.
    m_confirmDeletion = [this](const QString& message, const QString& informativeText) {
        Alert alert(QMessageBox::Critical, QStringLiteral("Delete Portfolio"), message, QMessageBox::NoButton, this);
        alert.setWindowModality(Qt::ApplicationModal);
        alert.setInformativeText(informativeText);
        QPushButton* deleteButton = alert.addButton(QStringLiteral("Delete"), QMessageBox::DestructiveRole);
        QPushButton* cancelButton = alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
        // Return and Escape keep the portfolio: only a deliberate click on "Delete" removes it for good.
        alert.setDefaultButton(cancelButton);
        alert.setEscapeButton(cancelButton);
        alert.exec();
        return alert.clickedButton() == deleteButton;
    };
    m_presentError = [this](const std::exception& error) {
        Alert alert(QMessageBox::Warning, QStringLiteral("Quorvel"), describeError(error), QMessageBox::Ok, this);
        alert.exec();
    };

    // Handlers kept by the source list and the panes check this guard first, so a call arriving
    // after destruction is ignored.
    QPointer<MainSplitViewController> weakSelf(this);
    m_masterSourceViewController->setSourceObjectChangedHandler(
        [weakSelf](const MasterSourceViewController::DetailObject& object) {
            if (weakSelf)
                weakSelf->sourceObjectChanged(object);
        });
    // Only a pane that values its portfolio anew gets the valued handler; otherwise the source
    // list's rows keep following the quote announcements.
    if (m_portfolioPane && m_portfolioPane->valuesPortfolioAnew())
        m_portfolioPane->setPortfolioValuedHandler([weakSelf](const std::shared_ptr<Portfolio>& portfolio) {
            if (weakSelf)
                weakSelf->m_masterSourceViewController->portfolioWasValued(portfolio);
        });
    connect(m_masterSourceViewController, &MasterSourceViewController::addPortfolioRequested, this,
            &MainSplitViewController::createPortfolioAction);
    // Removal acts only when the current object holds a portfolio; an equity or no selection is
    // ignored.
    connect(m_masterSourceViewController, &MasterSourceViewController::removePortfolioRequested, this, [this] {
        if (const auto* portfolio =
                std::get_if<std::shared_ptr<Portfolio>>(&m_masterSourceViewController->currentDetailObject()))
            deletePortfolio(*portfolio);
    });
    // Shown before any model is set; propagateDocumentModel calls viewWillAppear again once a
    // model arrives, while this pane is still visible.
    showDetail(m_emptyStateViewController);
}

MainSplitViewController::~MainSplitViewController() = default;

void MainSplitViewController::setDocumentModel(std::weak_ptr<WorkspaceDocument::Model> model)
{
    m_documentModel = std::move(model);
    propagateDocumentModel();
}

void MainSplitViewController::propagateDocumentModel()
{
    m_masterSourceViewController->setDocumentModel(m_documentModel);
    m_emptyStateViewController->setDocumentModel(m_documentModel);
    if (m_equityPane) {
        m_equityPane->setDocumentModel(m_documentModel);
        // Called after setDocumentModel so the pane's tabs receive the new model rather than the
        // old one.
        m_equityPane->updateChildViewControllers();
    }
    if (m_currentDetailViewController == m_emptyStateViewController)
        m_emptyStateViewController->viewWillAppear();
}

// Lookup order: the pane's own actions by object name first, then the pane's invokable router. For
// "foo" the router is called with "foo()", and the answer is the QAction named "foo" found among
// the returned object's descendants.
QAction* MainSplitViewController::supplementalTargetForAction(const QString& actionName) const
{
    QWidget* pane = m_currentDetailViewController;
    if (!pane || actionName.isEmpty())
        return nullptr;
    for (QAction* action : pane->actions()) {
        if (action->objectName() == actionName)
            return action;
    }
    // The pane's own routing names the object (its visible tab) whose action of that name answers.
    if (pane->metaObject()->indexOfMethod("supplementalTargetForAction(QByteArray)") < 0)
        return nullptr;
    QObject* target = nullptr;
    QMetaObject::invokeMethod(pane, "supplementalTargetForAction", Qt::DirectConnection, Q_RETURN_ARG(QObject*, target),
                              Q_ARG(QByteArray, actionName.toUtf8() + "()"));
    return target ? target->findChild<QAction*>(actionName) : nullptr;
}

bool MainSplitViewController::validateAction(QAction* action) const
{
    if (!action)
        return false;
    // A pane that validates its commands (by an invokable validateMenuItem) sets their state first.
    QWidget* pane = m_currentDetailViewController;
    bool enabled = action->isEnabled();
    // When the pane has validateMenuItem, its return value replaces the action's enabled state as
    // the answer.
    if (pane && pane->metaObject()->indexOfMethod("validateMenuItem(QAction*)") >= 0)
        QMetaObject::invokeMethod(pane, "validateMenuItem", Qt::DirectConnection, Q_RETURN_ARG(bool, enabled),
                                  Q_ARG(QAction*, action));
    return enabled;
}

void MainSplitViewController::setUndoManager(UndoManager* undoManager)
{
    m_undoManager = undoManager;
    m_masterSourceViewController->setUndoManager(undoManager);
}

void MainSplitViewController::showDetail(QWidget* pane)
{
    // The pane must already be a page of the stack; anything else clears the current pane and
    // hides the whole detail area. The empty-state pane is told it appears on every call, even
    // when it is already shown.
    if (pane && m_detailTabViewController->indexOf(pane) >= 0) {
        m_currentDetailViewController = pane;
        m_detailTabViewController->show();
        m_detailTabViewController->setCurrentWidget(pane);
        if (pane == m_emptyStateViewController)
            m_emptyStateViewController->viewWillAppear();
        return;
    }
    m_currentDetailViewController = nullptr;
    m_detailTabViewController->hide();
}

void MainSplitViewController::sourceObjectChanged(const MasterSourceViewController::DetailObject& object)
{
    // The source list's row of the portfolio shown follows the pane's valuations; the others follow the quotes.
    const auto* shown = std::get_if<std::shared_ptr<Portfolio>>(&object);
    // The source list's row follows the pane only for a selected portfolio shown by a pane that
    // values anew; null hands every row back to the quotes.
    m_masterSourceViewController->setPortfolioValuedByPane(
        shown && m_portfolioPane && m_portfolioPane->valuesPortfolioAnew() ? *shown : nullptr);
    if (std::holds_alternative<std::monostate>(object)) {
        showDetail(m_emptyStateViewController);
    } else if (const auto* equity = std::get_if<std::shared_ptr<EquityInfo>>(&object)) {
        // Until the application has an equity pane, the empty-state pane stands in for it.
        if (!m_equityPane) {
            showDetail(m_emptyStateViewController);
            return;
        }
        showDetail(m_equityPane->widget());
        m_equityPane->setCurrentEquity(*equity);
        QPointer<MainSplitViewController> weakSelf(this);
        // Reinstalled on each equity selection, replacing the previous handler. The row index is
        // the current watchlist count, so with 4 equities the new one goes to row 4, after the
        // last.
        m_equityPane->setAddToWatchlistHandler([weakSelf](const std::shared_ptr<EquityInfo>& added) {
            const auto model = weakSelf ? weakSelf->documentModel() : nullptr;
            if (!model)
                return;
            weakSelf->m_masterSourceViewController->insertWatchlistEquity(
                added, static_cast<int>(model->watchlistEquities.size()));
        });
    } else if (const auto* portfolio = std::get_if<std::shared_ptr<Portfolio>>(&object)) {
        if (!m_portfolioPane) {
            showDetail(m_emptyStateViewController);
            return;
        }
        showDetail(m_portfolioPane->widget());
        m_portfolioPane->setCurrentPortfolio(*portfolio);
        QPointer<MainSplitViewController> weakSelf(this);
        // Reinstalled on each portfolio selection, so the pane's delete request always reaches
        // deletePortfolio with the portfolio it names.
        m_portfolioPane->setDeletePortfolioHandler([weakSelf](const std::shared_ptr<Portfolio>& deleted) {
            if (weakSelf)
                weakSelf->deletePortfolio(deleted);
        });
    }
}

void MainSplitViewController::createPortfolioAction()
{
    const auto model = documentModel();
    // Only the first portfolio manager creates portfolios; no sheet, no model or no manager means
    // nothing opens.
    if (!m_createPortfolioSheet || !model || model->portfolioManagers.empty())
        return;
    QPointer<MainSplitViewController> weakSelf(this);
    m_createPortfolioSheet(window(), model, model->portfolioManagers.front(),
                           [weakSelf](std::shared_ptr<Portfolio> portfolio) {
                               if (!weakSelf || !portfolio)
                                   return;
                               const auto model = weakSelf->documentModel();
                               if (!model)
                                   return;
                               auto* source = weakSelf->m_masterSourceViewController;
                               // The push_back runs inside the row insertion, at the old count:
                               // with 3 portfolios the new one becomes row 3, the last.
                               source->insertPortfolioRow(static_cast<int>(model->portfolios.size()),
                                                          [&] { model->portfolios.push_back(portfolio); });
                               // Selects the new portfolio and announces the change before the
                               // document counts it.
                               source->setCurrentDetailObject(portfolio);
                               source->currentDetailObjectDidChange();
                               emit weakSelf->documentChanged();
                               source->portfoliosTableView()->setFocus(Qt::OtherFocusReason);
                           });
}

void MainSplitViewController::deletePortfolio(std::shared_ptr<Portfolio> portfolio)
{
    const auto model = documentModel();
    if (!model || !portfolio)
        return;
    const bool confirmed =
        m_confirmDeletion(QStringLiteral("Are you sure you wish to delete “%1”?").arg(visibleText(portfolio->name)),
                          QStringLiteral("All transaction data will be permanently removed. This action cannot be "
                                         "undone."));
    if (!confirmed)
        return;
    // A manager that no longer exists skips this call, but the portfolio still leaves the list
    // below. When the manager throws, the error is shown and the model, list and undo steps stay
    // untouched.
    if (const auto manager = portfolio->manager.lock()) {
        try {
            manager->deletePortfolio(portfolio);
        } catch (const std::exception& error) {
            m_presentError(error);
            return;
        }
    }
    // The portfolio's steps (its transactions, its settings) could never be replayed now: they go with it.
    if (m_undoManager)
        m_undoManager->removeAllActions(portfolio.get());
    // The alert ran an event loop: the model may have gone meanwhile.
    if (documentModel() != model)
        return;
    auto& list = model->portfolios;
    // The first match gives the row; the iterator stays valid because nothing touches the list
    // before the erase inside the removal callback.
    const auto found = std::find(list.begin(), list.end(), portfolio);
    if (found != list.end()) {
        const int row = static_cast<int>(found - list.begin());
        m_masterSourceViewController->removePortfolioRow(row, [&] { list.erase(found); });
        // With its row gone, the selection is cleared, which announces an empty selection and
        // brings back the empty-state pane.
        m_masterSourceViewController->setCurrentDetailObject(std::monostate{});
        m_masterSourceViewController->currentDetailObjectDidChange();
    }
    // Any other element identical to the portfolio goes too.
    list.erase(std::remove(list.begin(), list.end(), portfolio), list.end());
    emit documentChanged();
    // Returns focus to the portfolio table once the sheet or alert is done, both here and after a
    // creation.
    m_masterSourceViewController->portfoliosTableView()->setFocus(Qt::OtherFocusReason);
}

} // namespace quorvel
