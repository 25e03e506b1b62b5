#include "AppDelegate.h"
#include "MainWindow.h"
#include "QuorvelApplication.h"
#include "WorkspaceDocumentController.h"

#include <QCommandLineParser>
#include <QLocale>

#include <unicode/locid.h>

#include <csignal>

namespace {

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
    // A write past the file-size limit (ulimit -f) then fails with an error that the change or save reports,
    // instead of a signal that ends the program and loses the unsaved workspace.
    std::signal(SIGXFSZ, SIG_IGN);
    // Every event and queued call goes through the application's safety net: an exception that escapes a
    // slot or an event handler is presented, and the application goes on.
    quorvel::QuorvelApplication application(argc, argv);
    applyDisplayLocale();
    QApplication::setOrganizationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationName(QStringLiteral("Quorvel"));
    QApplication::setApplicationVersion(quorvel::AppDelegate::appMarketingVersion());

    QCommandLineParser arguments;
    arguments.setApplicationDescription(QStringLiteral("Records, values and studies investment portfolios."));
    arguments.addHelpOption();
    arguments.addVersionOption();
    arguments.addPositionalArgument(QStringLiteral("workspace"), QStringLiteral("Workspaces to open."),
                                    QStringLiteral("[workspace…]"));
    arguments.process(application);

    quorvel::MainWindow::installStandardPanes();

    auto& delegate = quorvel::AppDelegate::shared();
    delegate.applicationDidFinishLaunching();
    delegate.openFiles(arguments.positionalArguments());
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
