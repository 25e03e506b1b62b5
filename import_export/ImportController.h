#pragma once

#include "DelimitedTextImport.h"
#include "ImportBroker.h"
#include "ImportExportController.h"
// The run controller hands out its sheets by their types.
#include "ImportExportFieldSetupViewController.h"
#include "ImportExportProgressViewController.h"

#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace quorvel {

// Reads a delimited-text file that the user chooses in an open panel under the progress sheet, lets the user
// assign its columns to the broker's fields in the field set-up sheet, and feeds its records to the broker under
// the progress sheet again; the broker records everything at once at the end, so a run that stops early records
// nothing. Main thread only, except the reading and the import itself, which run under the progress sheet.
class ImportController : public ImportExportController {
    Q_OBJECT
public:
    explicit ImportController(std::shared_ptr<ImportBroker> broker);
    ~ImportController() override;

    // Shows the open panel as a sheet on the window, then the field set-up and progress sheets. The
    // completion runs on the main thread, after this call has returned, with true once the broker committed
    // the import and false otherwise (a cancelled panel, sheet or run, an empty file, a failure).
    void beginImport(QWidget* window, std::function<void(bool committed)> completion);

private:
    ImportBroker& importBroker() const;
    void didChooseFile(QWidget* window, const std::optional<QString>& path, std::function<void(bool)> completion);
    void didReadFile(QWidget* window, const std::shared_ptr<std::optional<DelimitedTextImport::File>>& read,
                     std::exception_ptr error, std::function<void(bool)> completion);
    void runImport(QWidget* window, bool submitted, std::function<void(bool)> completion);

    std::unique_ptr<ImportExportConfiguration> m_configurationAtOpening;
    std::shared_ptr<const DelimitedTextImport::File> m_file;
};

} // namespace quorvel
