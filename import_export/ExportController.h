#pragma once

#include "ExportBroker.h"
#include "ImportExportController.h"
// The run controller hands out its sheets by their types.
#include "ImportExportFieldSetupViewController.h"
#include "ImportExportProgressViewController.h"
#include "ExportSaveAccessoryViewController.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QFileDialog;
class QWidget;

namespace quorvel {

// Writes the rows of one export broker to a delimited-text file that the user chooses in a save panel. The
// panel carries an accessory for the delimiter, the header row and the field set-up; edits made while it
// is up take effect in the broker at once and are all undone when the panel is cancelled. The file is
// built in memory and written in one atomic step, so a failed or cancelled run leaves no partial file and
// an existing file as it was. Main thread only, except the writing, which runs under the progress sheet.
class ExportController : public ImportExportController {
    Q_OBJECT
public:
    explicit ExportController(std::shared_ptr<ExportBroker> broker);
    ~ExportController() override;

    // Shows the save panel as a sheet on the window and, once a location is confirmed, writes the file under
    // the progress sheet. The completion runs on the main thread, after this call has returned, with true
    // once the file was written and false otherwise (nothing to export, a cancelled panel or run, a failure).
    void beginExport(QWidget* window, std::function<void(bool written)> completion);

    // The work of the run: writes the file at the path (background queue).
    void writeExport(const QString& path);

    // Stores the configuration in the broker, then mirrors the stored value into the save panel's accessory
    // while the panel is up.
    void setConfiguration(const ImportExportConfiguration& configuration) override;

    // The save panel's accessory, present only while the panel is up.
    ExportSaveAccessoryViewController* saveAccessoryViewController() const { return m_saveAccessoryViewController; }

private:
    ExportBroker& exportBroker() const;
    void accessoryConfigurationChanged(QFileDialog* panel, const ImportExportConfiguration* configuration);
    void configureFields(QFileDialog* panel);
    void runExport(QWidget* window, const std::optional<QString>& path, std::function<void(bool)> completion);

    QPointer<ExportSaveAccessoryViewController> m_saveAccessoryViewController;
    std::unique_ptr<ImportExportConfiguration> m_configurationAtOpening;
};

// The mime-type filters of a file panel for the allowed content types of a delimiter, the delimiter's own
// first, with every other file type allowed at the end.
QStringList fileMimeTypeFilters(ImportExportFieldDelimiter delimiter);

} // namespace quorvel
