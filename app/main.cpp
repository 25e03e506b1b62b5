#include "AppDelegate.h"
#include "EditPortfolioViewController.h"
#include "EquityScenarioTabs.h"
#include "EquityViewController.h"
#include "MainSplitViewController.h"
#include "MainWindow.h"
#include "PortfolioViewController.h"
#include "WorkspaceDocumentController.h"

#include <QApplication>
#include <QLocale>
#include <QPointer>

#include <unicode/locid.h>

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

// Amounts and dates (ICU) and the date pickers (Qt) speak one locale: the user's, or US English where the
// environment names none. The C and POSIX locales are meant for programs, not people: they would show
// "$ 10000.00" beside pickers reading "14 Dec 2026".
void applyDisplayLocale()
{
    QLocale locale = QLocale::system();
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QLocale::setDefault(locale);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale.name().toLatin1().constData()), status);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    applyDisplayLocale();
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
    quorvel::MainSplitViewController::DetailPanes::standard().makePortfolioPane = [](QWidget* parent) {
        return std::make_unique<PortfolioPane>(parent);
    };
    quorvel::MainSplitViewController::DetailPanes::standard().createPortfolioSheet = presentCreatePortfolioSheet;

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
