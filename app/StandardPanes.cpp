// The panes and sheets the application's windows show, registered with the main split view and the equity
// pane at start-up.
#include "StandardPanes.h"

#include "AppDelegate.h"
#include "EditPortfolioViewController.h"
#include "EquityScenarioTabs.h"
#include "EquityViewController.h"
#include "MainSplitViewController.h"
#include "MainWindow.h"
#include "PortfolioViewController.h"
#include "WorkspaceDocumentController.h"

#include <QPointer>

namespace quorvel {

namespace {

// The portfolio pane as the main split view sees it; it registers its changes with its window's undo manager.
class PortfolioPane : public quorvel::MainSplitViewController::PortfolioPane {
public:
    explicit PortfolioPane(QWidget* parent)
        : m_pane(new quorvel::PortfolioViewController(quorvel::PortfolioViewController::standardTabs(), parent))
    {
        m_pane->undoManagerProvider = [pane = m_pane]() -> quorvel::UndoManager* {
            auto* window = pane ? dynamic_cast<quorvel::MainWindow*>(pane->window()) : nullptr;
            return window ? &window->undoManager() : nullptr;
        };
    }
    QWidget* widget() override { return m_pane; }
    void setCurrentPortfolio(const std::shared_ptr<quorvel::Portfolio>& portfolio) override
    {
        m_pane->setCurrentPortfolio(portfolio);
    }
    void setDeletePortfolioHandler(std::function<void(const std::shared_ptr<quorvel::Portfolio>&)> handler) override
    {
        m_pane->deletePortfolioHandler = std::move(handler);
    }

private:
    QPointer<quorvel::PortfolioViewController> m_pane; // owned by the split view's detail area
};

// The equity pane as the main split view drives it.
class EquityPane : public quorvel::MainSplitViewController::EquityPane {
public:
    explicit EquityPane(QWidget* parent) : m_pane(new quorvel::EquityViewController(parent)) {}
    QWidget* widget() override { return m_pane; }
    void setCurrentEquity(const std::shared_ptr<quorvel::EquityInfo>& equity) override
    {
        m_pane->setCurrentEquity(equity);
    }
    void setDocumentModel(std::weak_ptr<quorvel::WorkspaceDocument::Model> model) override
    {
        m_pane->setDocumentModel(std::move(model));
    }
    void updateChildViewControllers() override { m_pane->updateChildViewControllers(); }
    void setAddToWatchlistHandler(std::function<void(const std::shared_ptr<quorvel::EquityInfo>&)> handler) override
    {
        m_pane->setAddToWatchlistHandler(std::move(handler));
    }

private:
    quorvel::EquityViewController* m_pane; // owned by the split view's detail area
};

// The portfolio editor as a sheet on the window, creating a portfolio in the manager. The sheet creates the
// portfolio itself; with or without one it is dismissed after the completion has run.
void presentCreatePortfolioSheet(QWidget* window, const std::shared_ptr<quorvel::WorkspaceDocument::Model>& model,
                                 const std::shared_ptr<quorvel::PortfolioManager>& manager,
                                 std::function<void(std::shared_ptr<quorvel::Portfolio>)> completion)
{
    auto* sheet = new quorvel::EditPortfolioViewController(window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->behaviour = quorvel::EditPortfolioViewController::Create{model, manager};
    auto finished = std::make_shared<bool>(false);
    QPointer<quorvel::EditPortfolioViewController> weakSheet(sheet);
    sheet->completionHandler = [weakSheet, finished,
                                completion = std::move(completion)](std::shared_ptr<quorvel::Portfolio> portfolio) {
        *finished = true;
        if (completion)
            completion(std::move(portfolio));
        if (!weakSheet)
            return;
        if (weakSheet->isVisible())
            weakSheet->close(); // deletes it
        else
            weakSheet->deleteLater();
    };
    sheet->viewDidLoad();
    if (weakSheet && !*finished)
        sheet->open();
}

} // namespace

void installStandardPanes()
{
    // The equity pane's scenario tabs record their changes with the undo manager of their window.
    quorvel::EquityViewController::standardScenarioTabs() = quorvel::makeEquityScenarioTabs([](QWidget* tab) {
        auto* window = dynamic_cast<quorvel::MainWindow*>(tab->window());
        return window ? &window->undoManager() : nullptr;
    });
    quorvel::MainSplitViewController::DetailPanes::standard().makeEquityPane = [](QWidget* parent) {
        return std::make_unique<EquityPane>(parent);
    };
    quorvel::MainSplitViewController::DetailPanes::standard().makePortfolioPane = [](QWidget* parent) {
        return std::make_unique<PortfolioPane>(parent);
    };
    quorvel::MainSplitViewController::DetailPanes::standard().createPortfolioSheet = presentCreatePortfolioSheet;
}

} // namespace quorvel
