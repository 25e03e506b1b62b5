#pragma once

#include "EquityInfo.h"
#include "MasterSourceViewController.h"
#include "Portfolio.h"
#include "PortfolioManager.h"
#include "WorkspaceDocumentModel.h"
#include "WorkspaceDocumentModelHaving.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <QPointer>
#include <QWidget>

class QAction;
class QSplitter;
class QStackedWidget;

namespace quorvel {

class EmptyStateViewController;
class UndoManager;

// The content of every workspace window: the source list on the left and, on the right, the detail pane
// that matches its selection (the empty-state, equity or portfolio pane), or nothing. It receives the
// workspace's model from the document and hands it down, creates portfolios through the create-portfolio
// sheet and deletes them after a confirmation. Main thread only.
class MainSplitViewController : public QWidget, public WorkspaceDocumentModelHaving {
    Q_OBJECT
public:
    // What the split view needs of the equity pane.
    class EquityPane {
    public:
        virtual ~EquityPane() = default;
        virtual QWidget* widget() = 0;
        virtual void setCurrentEquity(const std::shared_ptr<EquityInfo>& equity) = 0;
        virtual void setDocumentModel(std::weak_ptr<WorkspaceDocument::Model> model) = 0;
        // Hands the model and the current equity to the pane's tabs.
        virtual void updateChildViewControllers() = 0;
        virtual void setAddToWatchlistHandler(std::function<void(const std::shared_ptr<EquityInfo>&)> handler) = 0;
    };
    // What the split view needs of the portfolio pane.
    class PortfolioPane {
    public:
        virtual ~PortfolioPane() = default;
        virtual QWidget* widget() = 0;
        virtual void setCurrentPortfolio(const std::shared_ptr<Portfolio>& portfolio) = 0;
        virtual void setDeletePortfolioHandler(std::function<void(const std::shared_ptr<Portfolio>&)> handler) = 0;
        // Whether the pane values its portfolio anew after every move of a recent quote that values it, and tells
        // the handler below each time: the source list's row of the portfolio then follows the pane, so that the
        // two show one value. A pane that does not leaves the row to follow the quote announcements.
        virtual bool valuesPortfolioAnew() const { return false; }
        // Replaces the handler set before; called on the main thread with the portfolio valued.
        virtual void setPortfolioValuedHandler(std::function<void(const std::shared_ptr<Portfolio>&)>) {}
    };
    // Shows the create-portfolio sheet on the window for the model and the manager that creates the
    // portfolio; calls the completion once, with the new portfolio or null when the user cancelled, and
    // closes the sheet after it.
    using CreatePortfolioSheet = std::function<void(QWidget* window, const std::shared_ptr<WorkspaceDocument::Model>&,
                                                    const std::shared_ptr<PortfolioManager>&,
                                                    std::function<void(std::shared_ptr<Portfolio>)> completion)>;

    // Where the panes and the sheet come from. Items of a missing pane show the empty-state pane instead.
    struct DetailPanes {
        std::function<std::unique_ptr<EquityPane>(QWidget* parent)> makeEquityPane;
        std::function<std::unique_ptr<PortfolioPane>(QWidget* parent)> makePortfolioPane;
        CreatePortfolioSheet createPortfolioSheet;

        // The application's panes, registered at start-up by the libraries that provide them.
        static DetailPanes& standard();
    };

    explicit MainSplitViewController(const DetailPanes& panes = DetailPanes::standard(), QWidget* parent = nullptr);
    ~MainSplitViewController() override;

    std::shared_ptr<WorkspaceDocument::Model> documentModel() const override { return m_documentModel.lock(); }
    // Keeps the model weakly and hands it to the source list and the panes.
    void setDocumentModel(std::weak_ptr<WorkspaceDocument::Model> model) override;

    // Shows the pane (one of the three below), or hides the detail area for null or a pane that is not here.
    void showDetail(QWidget* pane);
    QWidget* currentDetailViewController() const { return m_currentDetailViewController; }

    MasterSourceViewController* masterSourceViewController() const { return m_masterSourceViewController; }
    EmptyStateViewController* emptyStateViewController() const { return m_emptyStateViewController; }
    EquityPane* equityViewController() const { return m_equityPane.get(); }
    PortfolioPane* portfolioViewController() const { return m_portfolioPane.get(); }
    // The area that holds the panes; hidden while no pane applies.
    QStackedWidget* detailTabViewController() const { return m_detailTabViewController; }

    // Opens the create-portfolio sheet (nothing without a sheet or a portfolio manager).
    void createPortfolioAction();
    // Asks for confirmation, then deletes the portfolio through its manager. Takes its own reference: the
    // caller's (the pane's current portfolio, the source list's current object) changes while the row goes.
    virtual void deletePortfolio(std::shared_ptr<Portfolio> portfolio);

    // Routes a menu action to the visible pane: the pane's own action of that object name, else the action of
    // that name of the object the pane's own routing names (an invokable supplementalTargetForAction taking
    // the slot signature, as the portfolio pane forwards to its visible tab); null when no pane is shown or
    // none has such an action. The window's menu items for pane actions trigger what this returns, wherever
    // the focus is.
    QAction* supplementalTargetForAction(const QString& actionName) const;
    // Whether a target of supplementalTargetForAction() can run now: the visible pane validates it first when it
    // knows how (an invokable validateMenuItem(QAction*)), then the action's own enabled state answers.
    bool validateAction(QAction* action) const;

    // The window's undo manager, handed to the source list; a deleted portfolio's steps are taken off it.
    void setUndoManager(UndoManager* undoManager);
    // Asks before a deletion; true for "Delete". An application-modal alert by default.
    void setDeletionConfirmation(std::function<bool(const QString& message, const QString& informativeText)> confirm)
    {
        m_confirmDeletion = std::move(confirm);
    }
    // Shows an error of the window; a warning alert by default.
    void setErrorPresenter(std::function<void(const std::exception&)> present) { m_presentError = std::move(present); }

signals:
    // A portfolio was created or deleted: the document counts a change.
    void documentChanged();

private:
    void sourceObjectChanged(const MasterSourceViewController::DetailObject& object);
    void propagateDocumentModel();

    QSplitter* m_splitter = nullptr;
    MasterSourceViewController* m_masterSourceViewController = nullptr;
    QStackedWidget* m_detailTabViewController = nullptr;
    EmptyStateViewController* m_emptyStateViewController = nullptr;
    std::unique_ptr<EquityPane> m_equityPane;
    std::unique_ptr<PortfolioPane> m_portfolioPane;
    QPointer<QWidget> m_currentDetailViewController;
    std::weak_ptr<WorkspaceDocument::Model> m_documentModel;
    CreatePortfolioSheet m_createPortfolioSheet;
    std::function<bool(const QString&, const QString&)> m_confirmDeletion;
    std::function<void(const std::exception&)> m_presentError;
    UndoManager* m_undoManager = nullptr; // the window's
};

} // namespace quorvel
