#include "AppDelegate.h"
#include "EquityScenarioTabs.h"
#include "EquityViewController.h"
#include "MainSplitViewController.h"
#include "MainWindow.h"
#include "WorkspaceDocumentController.h"

#include <QApplication>

namespace {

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

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(quorvel::AppDelegate::appMarketingVersion());

    // The equity pane's scenario tabs record their changes with the undo manager of their window.
    quorvel::EquityViewController::standardScenarioTabs() = quorvel::makeEquityScenarioTabs([](QWidget* tab) {
        auto* window = dynamic_cast<quorvel::MainWindow*>(tab->window());
        return window ? &window->undoManager() : nullptr;
    });
    quorvel::MainSplitViewController::DetailPanes::standard().makeEquityPane = [](QWidget* parent) {
        return std::make_unique<EquityPane>(parent);
    };

    auto& delegate = quorvel::AppDelegate::shared();
    delegate.applicationDidFinishLaunching();
    // A desktop session starts with a workspace window: an empty one when the launch opened none.
    if (delegate.documentController().documents().empty())
        quorvel::MainWindow::newDocument(delegate);

    const int result = application.exec();
    delegate.applicationWillTerminate();
    // Closing discards each workspace's working directory.
    auto& controller = delegate.documentController();
    while (!controller.documents().empty())
        controller.closeDocument(controller.documents().back());
    return result;
}
