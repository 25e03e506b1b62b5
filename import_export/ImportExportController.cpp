/*
 * Hosts the steps that import and export runs share. The constructor cleans the broker's stored
 * field order and writes it back. configuration() and setConfiguration() pass straight through to
 * the broker, so the broker holds the only live copy. presentFieldSetup and runInBackground each
 * build a view controller inside a sheet, keep a QPointer to it, and turn the sheet's dismissal
 * into that controller's cancel. runInBackground moves the work to a global queue and comes back
 * to the main queue to close the sheet. runWithProgress and presentError turn the work's exception
 * into an alert and a boolean result.
 */
#include "ImportExportController.h"

#include "Alert.h"

#include "Dispatch.h"
#include "ExportBroker.h"
#include "ImportBroker.h"
#include "ImportExportError.h"
#include "ImportExportFieldSetupViewController.h"
#include "ImportExportProgressViewController.h"
#include "ImportExportSheet.h"
#include "PortfolioTransactionsImporterAccessoryViewController.h"
#include "TableColumnFitter.h"
#include "WeakCall.h"

#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <mutex>

namespace quorvel {

ImportExportController::ImportExportController(std::shared_ptr<ImportOrExportBroker> broker)
    : m_broker(std::move(broker)), m_progress(std::make_shared<Progress>())
{
    // call_once installs the importer accessory a single time per process, when the first
    // controller is built.
    static std::once_flag accessoryInstalled;
    std::call_once(accessoryInstalled,
                   [] { PortfolioTransactionsImporterAccessoryViewController::installAsImporterAccessory(); });
    // Names the broker does not know are dropped, and an order left empty (nothing stored, or
    // nothing kept) becomes all of the broker's field names. Example: for an import broker where
    // "zz" is not a field, a stored order of "a", "" and "zz" keeps "a" and "".
    std::unique_ptr<ImportExportConfiguration> working = m_broker->anyConfiguration();
    QStringList kept;
    for (const QString& name : working->fieldOrder) {
        if (isKnownFieldName(*m_broker, name))
            kept.append(name);
    }
    working->fieldOrder = kept.isEmpty() ? m_broker->allFieldNames() : kept;
    // Not virtual yet while constructing: a subclass that mirrors the configuration has nothing to mirror.
    ImportExportController::setConfiguration(*working);
}

ImportExportController::~ImportExportController() = default;

std::unique_ptr<ImportExportConfiguration> ImportExportController::configuration() const
{
    return m_broker->anyConfiguration();
}

void ImportExportController::setConfiguration(const ImportExportConfiguration& configuration)
{
    m_broker->setAnyConfiguration(configuration);
}

bool ImportExportController::isKnownFieldName(const ImportOrExportBroker& broker, const QString& name)
{
    if (broker.isFieldName(name))
        return true;
    // The empty name is accepted only for import brokers, where it marks a column to ignore.
    return name.isEmpty() && dynamic_cast<const ImportBroker*>(&broker) != nullptr;
}

void ImportExportController::presentFieldSetup(QWidget* window, int totalRows,
                                               SampleStringValueProvider sampleStringValueProvider,
                                               std::function<void(bool)> completion)
{
    using Mode = ImportExportFieldSetupViewController::Mode;
    // The mode follows the broker's dynamic type. The throw happens before any view is created, so
    // nothing is left on screen.
    Mode mode;
    if (dynamic_cast<ExportBroker*>(m_broker.get()))
        mode = Mode::exporting;
    else if (dynamic_cast<ImportBroker*>(m_broker.get()))
        mode = Mode::importing;
    else
        throw ImportExportError::internalMisconfiguration();

    QMap<QString, QString> titles;
    for (const QString& name : m_broker->allFieldNames())
        titles.insert(name, m_broker->columnTitleForFieldName(name));

    auto* controller = new ImportExportFieldSetupViewController;
    auto* sheet = new ImportExportSheet(window, controller);
    m_fieldSetup = controller;

    // The sheet starts from a fresh copy of the broker's configuration. Its edits come back
    // through configurationChanged into setConfiguration. The broker's didChangeConfiguration
    // hook, set next, replaces any earlier hook and sends changes back to the sheet; it holds the
    // sheet weakly, so a closed sheet ignores them.
    controller->configure(*configuration(), mode, m_broker->allFieldNames(), titles, totalRows,
                          std::move(sampleStringValueProvider));
    connect(controller, &ImportExportFieldSetupViewController::configurationChanged, this,
            &ImportExportController::setConfiguration);
    QPointer<ImportExportFieldSetupViewController> weakController(controller);
    m_broker->didChangeConfiguration = [weakController](const ImportExportConfiguration& changed) {
        if (weakController)
            weakController->configurationDidChange(changed);
    };
    if (QWidget* accessory = m_broker->accessoryConfigurationViewController())
        controller->setAccessoryViewController(accessory);

    QPointer<ImportExportSheet> weakSheet(sheet);
    // The sheet is the connection's context, and the QPointer is checked as well. The sheet is
    // ended before the completion runs, so the completion always sees it closed.
    connect(controller, &ImportExportFieldSetupViewController::completed, sheet,
            [weakSheet, completion = std::move(completion)](bool submitted) {
                if (!weakSheet)
                    return;
                weakSheet->end();
                if (completion)
                    completion(submitted);
            });
    connect(sheet, &ImportExportSheet::dismissRequested, controller, &ImportExportFieldSetupViewController::cancel);
    sheet->begin();
}

void ImportExportController::runWithProgress(QWidget* window, const QString& statusText, std::function<void()> work,
                                             std::function<void(bool)> completion)
{
    // The completion gets true only when the work threw nothing. On any exception it gets false,
    // even when the controller or the window has gone and no alert can be shown.
    QPointer<ImportExportController> weakSelf(this);
    QPointer<QWidget> weakWindow(window);
    runInBackground(window, statusText, std::move(work),
                    [weakSelf, weakWindow, completion = std::move(completion)](std::exception_ptr error) {
                        if (!error) {
                            if (completion)
                                completion(true);
                            return;
                        }
                        if (weakSelf && weakWindow) {
                            // The completion follows at once, as the alert has no bearing on the outcome.
                            weakSelf->presentError(weakWindow, error, nullptr);
                        }
                        if (completion)
                            completion(false);
                    });
}

void ImportExportController::runInBackground(QWidget* window, const QString& statusText, std::function<void()> work,
                                             std::function<void(std::exception_ptr)> finished)
{
    // Every run of this controller shares the one Progress made in the constructor, so a cancel
    // recorded during an earlier stage stays on it; ImportController checks for that before it
    // goes on.
    auto* controller = new ImportExportProgressViewController;
    auto* sheet = new ImportExportSheet(window, controller);
    m_progressSheet = controller;
    controller->statusLabel()->setText(statusText);
    std::weak_ptr<Progress> weakProgress = m_progress;
    connect(controller, &ImportExportProgressViewController::cancelled, controller,
            weakCall(weakProgress, &Progress::cancel));
    // A progress that has gone reads as no work at all.
    auto totalObserver = controller->totalUnitCountObserver(weakCall(weakProgress, &Progress::totalUnitCount));
    auto completedObserver =
        controller->completedUnitCountObserver(weakCall(weakProgress, &Progress::completedUnitCount));
    // The observations are kept by the view controller, so they last as long as it does. Each
    // change of a count just triggers the matching observer, which reads the count again through
    // the weak progress.
    controller->observations.push_back(std::make_shared<Progress::Observation>(
        m_progress->observeTotalUnitCount([totalObserver](int64_t) { totalObserver(); })));
    controller->observations.push_back(std::make_shared<Progress::Observation>(
        m_progress->observeCompletedUnitCount([completedObserver](int64_t) { completedObserver(); })));
    connect(sheet, &ImportExportSheet::dismissRequested, controller, &ImportExportProgressViewController::cancel);
    sheet->begin();

    QPointer<ImportExportSheet> weakSheet(sheet);
    // The background closure captures only the work, the handler and a weak sheet, never the
    // controller itself.
    DispatchQueue::globalQueue(DispatchQueue::QualityOfService::userInitiated)
        ->async([work = std::move(work), finished = std::move(finished), weakSheet] {
            // Every exception, user cancels included, is caught on the background thread and
            // carried across as an exception_ptr, so none escapes the queue.
            std::exception_ptr error;
            try {
                work();
            } catch (...) {
                error = std::current_exception();
            }
            // The sheet is ended before finished runs, so an alert that finished presents does not
            // open while the progress sheet is still showing.
            DispatchQueue::mainQueue()->async([error, finished, weakSheet] {
                if (weakSheet)
                    weakSheet->end();
                if (finished)
                    finished(error);
            });
        });
}

void ImportExportController::presentError(QWidget* window, std::exception_ptr error, std::function<void()> didEnd)
{
    bool cancelled = false;
    bool runError = false;
    try {
        // The error is rethrown only to find its type: a user cancel, a run error, or anything
        // else.
        std::rethrow_exception(error);
    } catch (const Progress::UserCancelledError&) {
        cancelled = true;
    } catch (const ImportExportError&) {
        runError = true;
    } catch (...) {
    }
    // A user cancel, or a window that has gone, shows nothing. didEnd still runs, but it is queued
    // on the main queue, so it never runs inside this call.
    if (cancelled || !window) {
        if (didEnd)
            DispatchQueue::mainQueue()->async(std::move(didEnd));
        return;
    }

    // The alert hangs on the top-level window and deletes itself when closed, at which point the
    // QPointer m_alert reads null.
    auto* alert = new Alert(QMessageBox::Warning, QString(), ImportExportError::localizedDescription(error),
                            QMessageBox::NoButton, window->window());
    alert->setAttribute(Qt::WA_DeleteOnClose);
    if (const auto suggestion = ImportExportError::recoverySuggestion(error))
        alert->setInformativeText(*suggestion);
    // A run error offers its one recovery option, which never recovers; other errors a plain dismissal.
    alert->addButton(runError ? QStringLiteral("Cancel") : QStringLiteral("OK"), QMessageBox::RejectRole);
    m_alert = alert;
    if (didEnd)
        connect(alert, &QMessageBox::finished, alert, [didEnd = std::move(didEnd)](int) { didEnd(); });
    alert->open();
}

void ImportExportController::beginFilePanel(QFileDialog* panel, std::function<void(std::optional<QString>)> didEnd)
{
    // The column fitter is installed before the two paths split, so a chooser gets the panel set
    // up just as a user would see it.
    TableColumnFitter::installOnFileDialog(panel);
    QPointer<QFileDialog> weakPanel(panel);
    // With a chooser the panel is never shown. The chooser is asked on a later turn of the main
    // queue, so didEnd, like the real panel's handler, never runs inside beginFilePanel. If the
    // controller or the panel has gone, the path is none and counts as a cancel.
    if (filePanelChooser) {
        QPointer<ImportExportController> weakSelf(this);
        DispatchQueue::mainQueue()->async([weakSelf, weakPanel, didEnd = std::move(didEnd)] {
            std::optional<QString> path;
            if (weakSelf && weakPanel && weakSelf->filePanelChooser)
                path = weakSelf->filePanelChooser(*weakPanel);
            if (weakPanel)
                weakPanel->deleteLater();
            didEnd(path);
        });
        return;
    }
    // Only an accepted panel with at least one selected file gives a path, and the first file is
    // used. deleteLater is used because this runs inside the panel's own finished signal.
    connect(panel, &QFileDialog::finished, panel, [weakPanel, didEnd = std::move(didEnd)](int result) {
        std::optional<QString> path;
        if (weakPanel && result == QDialog::Accepted && !weakPanel->selectedFiles().isEmpty())
            path = weakPanel->selectedFiles().first();
        if (weakPanel)
            weakPanel->deleteLater();
        didEnd(path);
    });
    panel->open();
}

} // namespace quorvel
