#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;

namespace quorvel {

class AppDelegate;
class Updater;

// The settings pane: whether the application checks for updates by itself, and whether the user wants
// prerelease builds. Both switches read their sources each time the pane is about to be shown and write
// back on each click.
class SettingsViewController : public QWidget {
public:
    explicit SettingsViewController(AppDelegate& delegate, QWidget* parent = nullptr);

    // The delegate's updater, taken on first use.
    virtual Updater& updater();
    virtual void checkboxAction(QObject* sender);
    // Shows the stored values.
    void viewWillAppear();

    QCheckBox* updateAutomaticallyCheckbox() const { return m_updateAutomaticallyCheckbox; }
    QCheckBox* prereleaseBuildsCheckbox() const { return m_prereleaseBuildsCheckbox; }
    QLabel* absenteeLabel() const { return m_absenteeLabel; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppDelegate& m_delegate;
    Updater* m_updater = nullptr;
    QCheckBox* m_updateAutomaticallyCheckbox = nullptr;
    QCheckBox* m_prereleaseBuildsCheckbox = nullptr;
    QLabel* m_absenteeLabel = nullptr;
};

} // namespace quorvel
