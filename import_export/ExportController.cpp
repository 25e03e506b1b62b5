/*
 * Runs an export from the save panel through to the written file. beginExport ends at once when
 * there are no items; otherwise it builds the panel with mime filters, an optional message and the
 * accessory, and snapshots the configuration. Accessory edits flow through
 * accessoryConfigurationChanged into the broker, and setConfiguration mirrors the stored value
 * back into the accessory while the panel is up. A confirmed path reaches runExport, which runs
 * DelimitedTextWriter::writeExport under the progress sheet. A cancelled panel restores the
 * snapshot instead.
 */
#include "ExportController.h"

#include "DelimitedTextWriter.h"
#include "Dispatch.h"
#include "ExportSaveAccessoryViewController.h"
#include "PortfolioExporterAccessoryViewController.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QMimeDatabase>

#include <mutex>

namespace quorvel {

QStringList fileMimeTypeFilters(ImportExportFieldDelimiter delimiter)
{
    QStringList filters;
    for (const ImportExportContentType type : fieldDelimiterContentTypes(delimiter))
        filters.append(contentTypeMimeType(type));
    filters.append(QStringLiteral("application/octet-stream"));
    return filters;
}

namespace {

// The save panel of an export. A name confirmed without an extension gets the chosen type's ("csv", "tsv" or
// "txt"), as desktop save panels do, before the panel asks whether to replace an existing file of that name. An
// extension counts when it names a known file type, so "report.csv" or "notes.txt" is kept while "Growth
// 14.12.2026" still gets one; under "All files" a name is kept as typed.
class ExportSavePanel : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList files = selectedFiles();
        // The "All files" entry, application/octet-stream, has no preferred suffix, so an empty
        // suffix here turns the appending off.
        const QString suffix = QMimeDatabase().mimeTypeForName(selectedMimeTypeFilter()).preferredSuffix();
        // Appending happens only for a single non-directory selection whose name has no known
        // suffix. For example, "report" under the CSV filter becomes "report.csv".
        if (files.size() == 1 && !suffix.isEmpty() && !QFileInfo(files.first()).isDir() &&
            QMimeDatabase().suffixForFileName(files.first()).isEmpty())
            selectFile(files.first() + QLatin1Char('.') + suffix);
        QFileDialog::accept();
    }
};

} // namespace

ExportController::ExportController(std::shared_ptr<ExportBroker> broker) : ImportExportController(std::move(broker))
{
    static std::once_flag accessoryInstalled;
    // The accessory installation runs once per process, when the first controller is built.
    std::call_once(accessoryInstalled, [] { PortfolioExporterAccessoryViewController::installAsExporterAccessory(); });
    // The total is fixed from the item count at construction, so a later change in the count is
    // not reflected.
    progress()->setTotalUnitCount(DelimitedTextWriter::progressTotalUnitCount(exportBroker().totalNumberOfItems()));
}

ExportController::~ExportController() = default;

ExportBroker& ExportController::exportBroker() const
{
    return static_cast<ExportBroker&>(*broker());
}

void ExportController::setConfiguration(const ImportExportConfiguration& configuration)
{
    ImportExportController::setConfiguration(configuration);
    if (m_saveAccessoryViewController) {
        // The accessory receives what the base class stored rather than the argument itself.
        const auto stored = this->configuration();
        m_saveAccessoryViewController->setConfiguration(stored.get());
    }
}

void ExportController::beginExport(QWidget* window, std::function<void(bool)> completion)
{
    if (exportBroker().totalNumberOfItems() < 1) {
        // The result is posted asynchronously even in this case, so the completion always runs
        // after beginExport has returned.
        DispatchQueue::mainQueue()->async([completion = std::move(completion)] {
            if (completion)
                completion(false);
        });
        return;
    }

    const auto current = configuration();
    auto* panel = new ExportSavePanel(window ? window->window() : nullptr);
    // The non-native dialog is needed for the extra widgets added to its layout and for the
    // overridden accept to take effect.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setWindowTitle(QStringLiteral("Export"));
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Export"));
    panel->setMimeTypeFilters(fileMimeTypeFilters(current->fieldDelimiter));
    panel->selectFile(exportBroker().defaultFilename().value_or(QStringLiteral("Untitled")));

    auto* accessory = new ExportSaveAccessoryViewController;
    accessory->setConfiguration(current.get());
    // The lambdas are connected with this as their context, so they stop when the controller goes.
    // The weak panel pointer guards against a signal arriving after the panel is gone.
    QPointer<ExportController> weakSelf(this);
    QPointer<QFileDialog> weakPanel(panel);
    connect(accessory, &ExportSaveAccessoryViewController::configurationChanged, this,
            [this, weakPanel](const ImportExportConfiguration* changed) {
                if (weakPanel)
                    accessoryConfigurationChanged(weakPanel, changed);
            });
    connect(accessory, &ExportSaveAccessoryViewController::configureFieldsRequested, this, [this, weakPanel] {
        if (weakPanel)
            configureFields(weakPanel);
    });
    // Kept so that setConfiguration mirrors into the accessory until runExport clears it.
    m_saveAccessoryViewController = accessory;

    // The message and then the accessory below the panel's own controls.
    if (auto* layout = qobject_cast<QGridLayout*>(panel->layout())) {
        const int below = layout->rowCount();
        if (const auto message = exportBroker().titleForSavePanel()) {
            auto* label = new QLabel(*message, panel);
            label->setObjectName(QStringLiteral("messageLabel"));
            label->setWordWrap(true);
            layout->addWidget(label, below, 0, 1, -1);
        }
        // The row count is read again here, so the accessory lands below the message when one was
        // added.
        layout->addWidget(accessory, layout->rowCount(), 0, 1, -1);
    } else {
        // Without a grid layout, the accessory is only parented to the panel and not placed in any
        // layout.
        accessory->setParent(panel);
    }

    // This snapshot is what a cancelled panel restores, undoing both accessory and field set-up
    // edits.
    m_configurationAtOpening = current->clone();

    QPointer<QWidget> weakWindow(window);
    // If the controller is gone when the panel closes, nothing further runs, including the
    // completion.
    beginFilePanel(panel, [weakSelf, weakWindow, completion = std::move(completion)](std::optional<QString> path) {
        if (weakSelf)
            weakSelf->runExport(weakWindow, path, completion);
    });
}

void ExportController::accessoryConfigurationChanged(QFileDialog* panel, const ImportExportConfiguration* changed)
{
    // setConfiguration pushes the stored value into the accessory, which emits
    // configurationChanged again. This equality check ends that echo, and a null configuration is
    // ignored.
    if (!changed || changed->isEqual(*configuration()))
        return;
    setConfiguration(*changed);
    // The filters are rebuilt so that the panel's type list follows a switch between comma and
    // tab.
    panel->setMimeTypeFilters(fileMimeTypeFilters(configuration()->fieldDelimiter));
}

void ExportController::configureFields(QFileDialog* panel)
{
    // This is the configuration before the sheet opens, restored when the sheet is dismissed
    // without submitting.
    std::shared_ptr<const ImportExportConfiguration> remembered = configuration();
    QPointer<ExportController> weakSelf(this);
    try {
        presentFieldSetup(
            panel, static_cast<int>(exportBroker().totalNumberOfItems()),
            [weakSelf](int row, int column) -> std::optional<QString> {
                if (!weakSelf)
                    return std::nullopt;
                // The field order is read on every call, so the samples follow changes made in the
                // sheet. A column outside it yields no sample.
                const QStringList order = weakSelf->configuration()->fieldOrder;
                if (column < 0 || column >= order.size())
                    return std::nullopt;
                return weakSelf->exportBroker().valueForFieldName(row, order[column]);
            },
            [weakSelf, remembered](bool submitted) {
                if (weakSelf && !submitted)
                    weakSelf->setConfiguration(*remembered);
            });
    } catch (const std::exception&) {
        // An export broker is always one the sheet can set up.
    }
}

void ExportController::runExport(QWidget* window, const std::optional<QString>& path,
                                 std::function<void(bool)> completion)
{
    // The panel has closed, so from here on setConfiguration no longer mirrors into the accessory.
    m_saveAccessoryViewController = nullptr;
    // A cancelled panel, an empty path or a window that is gone all restore the snapshot and
    // report false.
    if (!path || path->isEmpty() || !window) {
        if (m_configurationAtOpening)
            setConfiguration(*m_configurationAtOpening);
        if (completion)
            completion(false);
        return;
    }
    const QString location = *path;
    // Weak references keep the background work from holding the broker and progress alive. If
    // either is gone, the run is treated as cancelled.
    std::weak_ptr<ImportOrExportBroker> weakBroker = broker();
    std::weak_ptr<Progress> weakProgress = progress();
    runWithProgress(
        window, QStringLiteral("Exporting ") + QFileInfo(location).fileName() + QStringLiteral("…"),
        [weakBroker, weakProgress, location] {
            const auto broker = std::static_pointer_cast<ExportBroker>(weakBroker.lock());
            const auto progress = weakProgress.lock();
            if (!broker || !progress)
                throw Progress::UserCancelledError();
            DelimitedTextWriter::writeExport(*broker, *progress, location);
        },
        std::move(completion));
}

void ExportController::writeExport(const QString& path)
{
    // This writes synchronously on the calling thread against the controller's own progress.
    DelimitedTextWriter::writeExport(exportBroker(), *progress(), path);
}

} // namespace quorvel
