#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QPushButton;

namespace quorvel {

class AppDelegate;
class Updater;

// The settings pane: whether the application checks for updates by itself and whether the user wants
// prerelease builds; dates in the local time zone; marking price-history rows fetched from the network; and
// the diagnostic tools. Every switch reads its source each time the pane is about to be shown and writes
// back on each click. Shown in a window of its own that closes with its Close button or Escape.
class SettingsViewController : public QWidget {
public:
    explicit SettingsViewController(AppDelegate& delegate, QWidget* parent = nullptr);

    // The delegate's updater, taken on first use.
    virtual Updater& updater();
    // Shows the stored values.
    void viewWillAppear();

    QCheckBox* updateAutomaticallyCheckbox() const { return m_updateAutomaticallyCheckbox; }
    QCheckBox* prereleaseBuildsCheckbox() const { return m_prereleaseBuildsCheckbox; }
    QCheckBox* localTimeZoneCheckbox() const { return m_localTimeZoneCheckbox; }
    QCheckBox* fetchedRowsCheckbox() const { return m_fetchedRowsCheckbox; }
    QCheckBox* diagnosticToolsCheckbox() const { return m_diagnosticToolsCheckbox; }
    QLabel* absenteeLabel() const { return m_absenteeLabel; }
    QPushButton* closeButton() const { return m_closeButton; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setAutomaticallyChecksForUpdates(bool checks);

    AppDelegate& m_delegate;
    Updater* m_updater = nullptr;
    QCheckBox* m_updateAutomaticallyCheckbox = nullptr;
    QCheckBox* m_prereleaseBuildsCheckbox = nullptr;
    QCheckBox* m_localTimeZoneCheckbox = nullptr;
    QCheckBox* m_fetchedRowsCheckbox = nullptr;
    QCheckBox* m_diagnosticToolsCheckbox = nullptr;
    QLabel* m_absenteeLabel = nullptr;
    QPushButton* m_closeButton = nullptr;
};

} // namespace quorvel
