#pragma once

#include "ImportExportConfiguration.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QPushButton;
class QRadioButton;

namespace quorvel {

// The export save panel's accessory: comma or tab delimiter, header row on or off, and a button that
// opens the field set-up sheet. It holds its own copy of the export's configuration, which the export
// controller keeps in step with the run. Main thread only.
class ExportSaveAccessoryViewController : public QWidget {
    Q_OBJECT
public:
    explicit ExportSaveAccessoryViewController(QWidget* parent = nullptr);

    QRadioButton* delimitByCommasButton() const { return m_delimitByCommasButton; }
    QRadioButton* delimitByTabsButton() const { return m_delimitByTabsButton; }
    QCheckBox* headerRowCheckboxButton() const { return m_headerRowCheckboxButton; }
    QPushButton* configureFieldsButton() const { return m_configureFieldsButton; }

    // None until the export sets it.
    const ImportExportConfiguration* configuration() const { return m_configuration.get(); }
    // Stores a copy, refreshes the controls and reports it, also when it equals the previous value.
    void setConfiguration(const ImportExportConfiguration* configuration);

    void updateControls();

signals:
    // The "Configure Fields…" button was clicked.
    void configureFieldsRequested();
    // The accessory's copy changed (or was set again); none when it holds no configuration.
    void configurationChanged(const ImportExportConfiguration* configuration);

private:
    void delimitByCommas();
    void delimitByTabs();
    void setIncludesHeaderRow(bool on);
    // Edits the configuration in place (nothing without one), then refreshes and reports.
    void modifyConfiguration(const std::function<void(ImportExportConfiguration&)>& change);

    QRadioButton* m_delimitByCommasButton;
    QRadioButton* m_delimitByTabsButton;
    QCheckBox* m_headerRowCheckboxButton;
    QPushButton* m_configureFieldsButton;
    std::unique_ptr<ImportExportConfiguration> m_configuration;
};

} // namespace quorvel
