/*
 * Runs every event delivery through a try block: notify() hands QApplication::notify() to
 * deliverGuarded(), which turns an escaping exception into a description and a false result.
 * reportUnexpectedError() prints at once and defers presentation with a zero-delay timer on the
 * application object. There either a presenter set with setUnexpectedErrorPresenter() or a single
 * shared alert shows the description.
 */
#include "QuorvelApplication.h"

#include "Alert.h"
#include "DescribedError.h"

#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <exception>

namespace quorvel {

namespace {

std::function<void(const QString&)>& presenterOverride()
{
    // A function-local static, so it exists before the first report and keeps the presenter across
    // calls; while it is empty the alert is used.
    static std::function<void(const QString&)> presenter;
    return presenter;
}

void presentInAlert(const QString& description)
{
    // QPointer turns null when WA_DeleteOnClose deletes the closed alert, so the next error can
    // open a new one.
    static QPointer<Alert> shown;
    if (shown)
        return;
    auto* alert = new Alert(QMessageBox::Critical, QStringLiteral("Quorvel"),
                            QStringLiteral("An unexpected error occurred."), QMessageBox::Ok);
    alert->setInformativeText(description + QStringLiteral("\n\nYour workspaces are still open; save your work "
                                                           "under a new name if something looks wrong."));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the alert must not end the application even if it is the last visible window.
    alert->setAttribute(Qt::WA_QuitOnClose, false);
    shown = alert;
    alert->open();
}

} // namespace

QuorvelApplication::QuorvelApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool QuorvelApplication::notify(QObject* receiver, QEvent* event)
{
    return deliverGuarded([&] { return QApplication::notify(receiver, event); });
}

bool QuorvelApplication::deliverGuarded(const std::function<bool()>& deliver) noexcept
{
    try {
        return deliver();
    } catch (const std::exception& error) {
        reportUnexpectedError(describeError(error));
    } catch (...) {
        reportUnexpectedError(QStringLiteral("An unknown error occurred."));
    }
    return false;
}

void QuorvelApplication::reportUnexpectedError(const QString& description) noexcept
{
    try {
        std::fputs(("Unexpected error: " + description.toStdString() + "\n").c_str(), stdout);
        std::fflush(stdout);
        // Not from within the failed delivery: the alert runs on a clean turn of the event loop.
        QTimer::singleShot(0, qApp, [description] {
            if (const auto& presenter = presenterOverride())
                presenter(description);
            else
                presentInAlert(description);
        });
    } catch (...) {
        // Nothing more can be done without risking the process.
    }
}

void QuorvelApplication::setUnexpectedErrorPresenter(std::function<void(const QString&)> presenter)
{
    presenterOverride() = std::move(presenter);
}

} // namespace quorvel
