// The detail panes and the create-portfolio sheet every workspace window shows, registered with the main
// split view.
#include "MainWindow.h"

#include "EditPortfolioViewController.h"
#include "EquityScenarioTabs.h"
#include "EquityViewController.h"
#include "MainSplitViewController.h"
#include "PortfolioViewController.h"

#include <QPointer>

namespace quorvel {

namespace {

// The portfolio pane as the main split view sees it; it registers its changes with its window's undo manager.
class PortfolioPane : public MainSplitViewController::PortfolioPane {
public:
    explicit PortfolioPane(QWidget* parent)
        : m_pane(new PortfolioViewController(PortfolioViewController::standardTabs(), parent))
    {
        m_pane->undoManagerProvider = [pane = m_pane]() -> UndoManager* {
            auto* window = pane ? dynamic_cast<MainWindow*>(pane->window()) : nullptr;
            return window ? &window->undoManager() : nullptr;
        };
    }
    QWidget* widget() override { return m_pane; }
    void setCurrentPortfolio(const std::shared_ptr<Portfolio>& portfolio) override
    {
        m_pane->setCurrentPortfolio(portfolio);
    }
    // Replaces the handler set before.
    void setDeletePortfolioHandler(std::function<void(const std::shared_ptr<Portfolio>&)> handler) override
    {
        QObject::disconnect(m_deleteConnection);
        if (m_pane && handler)
            m_deleteConnection = QObject::connect(m_pane, &PortfolioViewController::deletePortfolioRequested, m_pane,
                                                  std::move(handler));
    }
    bool valuesPortfolioAnew() const override { return true; }
    void setPortfolioValuedHandler(std::function<void(const std::shared_ptr<Portfolio>&)> handler) override
    {
        QObject::disconnect(m_valuedConnection);
        if (m_pane && handler)
            m_valuedConnection =
                QObject::connect(m_pane, &PortfolioViewController::portfolioValued, m_pane, std::move(handler));
    }

private:
    QPointer<PortfolioViewController> m_pane; // owned by the split view's detail area
    QMetaObject::Connection m_deleteConnection;
    QMetaObject::Connection m_valuedConnection;
};

// The equity pane as the main split view drives it.
class EquityPane : public MainSplitViewController::EquityPane {
public:
    explicit EquityPane(QWidget* parent) : m_pane(new EquityViewController(parent)) {}
    QWidget* widget() override { return m_pane; }
    void setCurrentEquity(const std::shared_ptr<EquityInfo>& equity) override { m_pane->setCurrentEquity(equity); }
    void setDocumentModel(std::weak_ptr<WorkspaceDocument::Model> model) override
    {
        m_pane->setDocumentModel(std::move(model));
    }
    void updateChildViewControllers() override { m_pane->updateChildViewControllers(); }
    void setAddToWatchlistHandler(std::function<void(const std::shared_ptr<EquityInfo>&)> handler) override
    {
        m_pane->setAddToWatchlistHandler(std::move(handler));
    }

private:
    EquityViewController* m_pane; // owned by the split view's detail area
};

// The portfolio editor as a sheet on the window, creating a portfolio in the manager. The sheet creates the
// portfolio itself; with or without one it is dismissed after the completion has run.
void presentCreatePortfolioSheet(QWidget* window, const std::shared_ptr<WorkspaceDocument::Model>& model,
                                 const std::shared_ptr<PortfolioManager>& manager,
                                 std::function<void(std::shared_ptr<Portfolio>)> completion)
{
    auto* sheet = new EditPortfolioViewController(window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->behaviour = EditPortfolioViewController::Create{model, manager};
    auto finished = std::make_shared<bool>(false);
    QPointer<EditPortfolioViewController> weakSheet(sheet);
    QObject::connect(
        sheet, &EditPortfolioViewController::completed, sheet,
        [weakSheet, finished, completion = std::move(completion)](const std::shared_ptr<Portfolio>& portfolio) {
            *finished = true;
            if (completion)
                completion(portfolio);
            if (!weakSheet)
                return;
            if (weakSheet->isVisible())
                weakSheet->close(); // deletes it
            else
                weakSheet->deleteLater();
        });
    sheet->viewDidLoad();
    if (weakSheet && !*finished)
        sheet->open();
}

} // namespace

void MainWindow::installStandardPanes()
{
    // The equity pane's scenario tabs record their changes with the undo manager of their window.
    EquityViewController::standardScenarioTabs() = makeEquityScenarioTabs([](QWidget* tab) {
        auto* window = dynamic_cast<MainWindow*>(tab->window());
        return window ? &window->undoManager() : nullptr;
    });
    auto& panes = MainSplitViewController::DetailPanes::standard();
    panes.makeEquityPane = [](QWidget* parent) { return std::make_unique<EquityPane>(parent); };
    panes.makePortfolioPane = [](QWidget* parent) { return std::make_unique<PortfolioPane>(parent); };
    panes.createPortfolioSheet = presentCreatePortfolioSheet;
}

} // namespace quorvel
