/*
 * Drives one import as a chain of callbacks: beginImport snapshots the configuration and opens the
 * file panel, didChooseFile reads the chosen file on the background queue under the progress
 * sheet, didReadFile keeps the parsed file, checks it against the broker and shows the field
 * set-up sheet, and runImport feeds the rows to the broker under the progress sheet. Each step is
 * reached through a QPointer to the controller, so once the controller has been deleted the chain
 * stops and the completion is never called. m_configurationAtOpening is what a cancel restores,
 * and m_file carries the parsed file from reading to importing.
 */
#include "ImportController.h"

#include "ExportController.h"
#include "WeakCall.h"

#include <QFileDialog>
#include <QWidget>

namespace quorvel {

ImportController::ImportController(std::shared_ptr<ImportBroker> broker) : ImportExportController(std::move(broker)) {}

ImportController::~ImportController() = default;

ImportBroker& ImportController::importBroker() const
{
    return static_cast<ImportBroker&>(*broker());
}

void ImportController::beginImport(QWidget* window, std::function<void(bool)> completion)
{
    const auto current = configuration();
    // window() gives the top-level window, so the panel is modal over the whole window and not
    // just the child widget; a null window gives a panel with no parent.
    auto* panel = new QFileDialog(window ? window->window() : nullptr);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAcceptMode(QFileDialog::AcceptOpen);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setWindowTitle(QStringLiteral("Import"));
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Import"));
    panel->setMimeTypeFilters(fileMimeTypeFilters(current->fieldDelimiter));

    // The snapshot is taken before anything can edit the configuration, because the field set-up
    // sheet writes each edit straight through setConfiguration; a cancel at the panel or the sheet
    // copies it back.
    m_configurationAtOpening = current->clone();

    QPointer<ImportController> weakSelf(this);
    QPointer<QWidget> weakWindow(window);
    beginFilePanel(panel, [weakSelf, weakWindow, completion = std::move(completion)](std::optional<QString> path) {
        if (weakSelf)
            weakSelf->didChooseFile(weakWindow, path, completion);
    });
}

void ImportController::didChooseFile(QWidget* window, const std::optional<QString>& path,
                                     std::function<void(bool)> completion)
{
    // A cancelled panel, an empty path or a window that has closed (the QPointer reads null)
    // restores the snapshot and completes with false, showing nothing.
    if (!path || path->isEmpty() || !window) {
        if (m_configurationAtOpening)
            setConfiguration(*m_configurationAtOpening);
        if (completion)
            completion(false);
        return;
    }

    // The file is read under the progress sheet, which the user may cancel at any time.
    auto read = std::make_shared<std::optional<DelimitedTextImport::File>>();
    // The parsed file goes into a shared optional that both closures hold, so the main-queue
    // handler can take it. The progress is captured weakly, and a progress that is already gone is
    // treated as a user cancel.
    std::weak_ptr<Progress> weakProgress = progress();
    QPointer<ImportController> weakSelf(this);
    QPointer<QWidget> weakWindow(window);
    runInBackground(
        window, DelimitedTextImport::readingStatusText(*path),
        [read, weakProgress, path = *path] {
            const auto progress = weakProgress.lock();
            if (!progress)
                throw Progress::UserCancelledError();
            read->emplace(DelimitedTextImport::readFile(path, *progress));
        },
        [weakSelf, weakWindow, read, completion = std::move(completion)](std::exception_ptr error) {
            if (weakSelf)
                weakSelf->didReadFile(weakWindow, read, error, completion);
        });
}

void ImportController::didReadFile(QWidget* window,
                                   const std::shared_ptr<std::optional<DelimitedTextImport::File>>& read,
                                   std::exception_ptr error, std::function<void(bool)> completion)
{
    // Every failure in this step, including the cancel thrown just below, goes to presentError,
    // which for a user cancel shows nothing and then calls the completion with false.
    try {
        if (error)
            std::rethrow_exception(error);
        // A Cancel pressed while the reading ended, before its sheet went away, ends the run here: the progress
        // is the one the import would run under, and a run that goes on must not start out cancelled.
        if (!window || !*read || progress()->isCancelled())
            throw Progress::UserCancelledError();
        // The file moves into a shared pointer held by the controller, and the optional is reset
        // so that the moved-from value does not stay in the shared holder.
        m_file = std::make_shared<const DelimitedTextImport::File>(std::move(**read));
        read->reset();
        // A file with no columns ends the run quietly with false: there is no alert, and the
        // snapshot is not restored.
        if (m_file->columnCount() == 0) {
            if (completion)
                completion(false);
            return;
        }
        // Whatever checkFile throws is caught below and presented as an alert.
        DelimitedTextImport::checkFile(*m_file, importBroker());
        QPointer<ImportController> weakSelf(this);
        QPointer<QWidget> weakWindow(window);
        // The sample provider holds the file only weakly, so the sheet never extends the file's
        // life beyond the controller's own m_file.
        std::weak_ptr<const DelimitedTextImport::File> weakFile = m_file;
        presentFieldSetup(window, static_cast<int>(m_file->rowCount() + 1),
                          weakCall(weakFile, &DelimitedTextImport::File::sampleValue),
                          [weakSelf, weakWindow, completion](bool submitted) {
                              if (weakSelf)
                                  weakSelf->runImport(weakWindow, submitted, completion);
                          });
    } catch (...) {
        presentError(window, std::current_exception(), [completion] {
            if (completion)
                completion(false);
        });
    }
}

void ImportController::runImport(QWidget* window, bool submitted, std::function<void(bool)> completion)
{
    // A sheet closed without submitting, a window that has gone, or no file restores the snapshot
    // taken at opening and reports false.
    if (!submitted || !window || !m_file) {
        if (m_configurationAtOpening)
            setConfiguration(*m_configurationAtOpening);
        if (completion)
            completion(false);
        return;
    }
    // The work takes its own strong reference to the file, but only weak ones to the broker and
    // the progress. If either is gone when the work starts, it throws a user cancel, which
    // runWithProgress reports as false without an alert. Any other exception from importRows is
    // shown as an alert and also ends the run with false.
    std::shared_ptr<const DelimitedTextImport::File> file = m_file;
    std::weak_ptr<ImportOrExportBroker> weakBroker = broker();
    std::weak_ptr<Progress> weakProgress = progress();
    runWithProgress(
        window, file->statusText(),
        [file, weakBroker, weakProgress] {
            const auto broker = std::static_pointer_cast<ImportBroker>(weakBroker.lock());
            const auto progress = weakProgress.lock();
            if (!broker || !progress)
                throw Progress::UserCancelledError();
            DelimitedTextImport::importRows(*file, *broker, *progress);
        },
        std::move(completion));
}

} // namespace quorvel
