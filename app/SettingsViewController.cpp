#include "SettingsViewController.h"

#include "AppDelegate.h"
#include "Updater.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

namespace quorvel {

SettingsViewController::SettingsViewController(AppDelegate& delegate, QWidget* parent)
    : QWidget(parent), m_delegate(delegate)
{
    setWindowTitle(QStringLiteral("Settings"));
    m_updateAutomaticallyCheckbox = new QCheckBox(QStringLiteral("Automatically check for updates"), this);
    m_prereleaseBuildsCheckbox = new QCheckBox(QStringLiteral("Include prerelease versions"), this);
    m_absenteeLabel = new QLabel(QStringLiteral("Software updates are not available."), this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_updateAutomaticallyCheckbox);
    layout->addWidget(m_prereleaseBuildsCheckbox);
    layout->addWidget(m_absenteeLabel);
    layout->addStretch(1);
    for (QCheckBox* checkbox : {m_updateAutomaticallyCheckbox, m_prereleaseBuildsCheckbox})
        connect(checkbox, &QCheckBox::clicked, this, [this, checkbox] { checkboxAction(checkbox); });
}

Updater& SettingsViewController::updater()
{
    if (!m_updater)
        m_updater = &m_delegate.updateController();
    return *m_updater;
}

void SettingsViewController::viewWillAppear()
{
    m_updateAutomaticallyCheckbox->setChecked(updater().automaticallyChecksForUpdates());
    m_prereleaseBuildsCheckbox->setChecked(m_delegate.wantsPrereleaseUpdates());
    m_absenteeLabel->hide();
}

void SettingsViewController::checkboxAction(QObject* sender)
{
    if (sender == m_updateAutomaticallyCheckbox)
        updater().setAutomaticallyChecksForUpdates(m_updateAutomaticallyCheckbox->isChecked());
    else if (sender == m_prereleaseBuildsCheckbox)
        m_delegate.setWantsPrereleaseUpdates(m_prereleaseBuildsCheckbox->isChecked());
}

void SettingsViewController::showEvent(QShowEvent* event)
{
    viewWillAppear();
    QWidget::showEvent(event);
}

} // namespace quorvel
