#pragma once

#include "ImportExportConfiguration.h"
#include "ImportOrExportBroker.h"
#include "Progress.h"

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QFileDialog;
class QWidget;

namespace quorvel {

class ImportExportFieldSetupViewController;
class ImportExportProgressViewController;
class ImportExportSheet;

// The shared part of the controller of one import or export run: it holds the run's broker and progress,
// routes every change of the run's configuration through one property, presents the field set-up sheet,
// and runs the work on a background queue under the progress sheet, presenting its error when it fails.
// The portfolio pane makes one per run and keeps it until the run's completion. Main thread only, except
// the work, which runs on a global queue of user-initiated quality of service.
class ImportExportController : public QObject {
    Q_OBJECT
public:
    using SampleStringValueProvider = std::function<std::optional<QString>(int row, int column)>;
    // Stands in for the user at a file panel: answers the chosen path, or none for a cancelled panel. The
    // panel is made and configured as for the user but not shown.
    using FilePanelChooser = std::function<std::optional<QString>(QFileDialog& panel)>;

    explicit ImportExportController(std::shared_ptr<ImportOrExportBroker> broker);
    ~ImportExportController() override;

    const std::shared_ptr<ImportOrExportBroker>& broker() const { return m_broker; }
    const std::shared_ptr<Progress>& progress() const { return m_progress; }

    // The broker's configuration; everything that changes the run's configuration writes it here.
    virtual std::unique_ptr<ImportExportConfiguration> configuration() const;
    virtual void setConfiguration(const ImportExportConfiguration& configuration);

    // Whether a name may stay in a stored field order: a field of the broker, or the empty text (an
    // ignored column) for an import broker.
    static bool isKnownFieldName(const ImportOrExportBroker& broker, const QString& name);

    // Shows the field set-up sheet on the window; the completion receives whether the user submitted it.
    // Throws ImportExportError (internal misconfiguration) for a broker that is neither an export nor an
    // import broker, before anything is shown.
    void presentFieldSetup(QWidget* window, int totalRows, SampleStringValueProvider sampleStringValueProvider,
                           std::function<void(bool submitted)> completion);

    // Shows the progress sheet on the window and runs the work on the background queue; then, on the main
    // queue, ends the sheet, presents the work's error (nothing for a user cancel) and calls the completion
    // with whether the work finished.
    void runWithProgress(QWidget* window, const QString& statusText, std::function<void()> work,
                         std::function<void(bool finished)> completion);

    // Shows the progress sheet on the window and runs the work on the background queue; then, on the main
    // queue, ends the sheet and hands the work's error (none when it finished) to `finished`, which presents
    // it as it sees fit. runWithProgress is this with the error presented.
    void runInBackground(QWidget* window, const QString& statusText, std::function<void()> work,
                         std::function<void(std::exception_ptr error)> finished);

    // When set, file panels are answered by it instead of the user.
    FilePanelChooser filePanelChooser;

    // The sheets and alert on screen, for the run's own use and for tests.
    ImportExportFieldSetupViewController* fieldSetupViewController() const { return m_fieldSetup; }
    ImportExportProgressViewController* progressViewController() const { return m_progressSheet; }
    QMessageBox* presentedAlert() const { return m_alert; }

protected:
    // Presents an error as a window-modal alert on the window and calls didEnd when it is dismissed; a user
    // cancel presents nothing and calls didEnd at once (on the main queue).
    void presentError(QWidget* window, std::exception_ptr error, std::function<void()> didEnd);
    // Shows the panel as a sheet on the window, or asks the chooser; the handler gets the chosen path.
    void beginFilePanel(QFileDialog* panel, std::function<void(std::optional<QString> path)> didEnd);

private:
    std::shared_ptr<ImportOrExportBroker> m_broker;
    std::shared_ptr<Progress> m_progress;
    QPointer<ImportExportFieldSetupViewController> m_fieldSetup;
    QPointer<ImportExportProgressViewController> m_progressSheet;
    QPointer<QMessageBox> m_alert;
};

} // namespace quorvel
