#include "AppDelegate.h"
#include "MainWindow.h"
#include "StandardPanes.h"
#include "WorkspaceDocumentController.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(quorvel::AppDelegate::appMarketingVersion());

    quorvel::installStandardPanes();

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
