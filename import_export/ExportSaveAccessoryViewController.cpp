/*
 * Keeps a private copy of an export configuration behind the save panel's delimiter radio buttons,
 * header-row checkbox and field set-up button. setConfiguration replaces the copy, and each
 * control click edits it through modifyConfiguration. Both paths refresh the controls and emit
 * configurationChanged with the copy, which the export controller applies to its broker. The
 * set-up button only forwards configureFieldsRequested.
 */
#include "ExportSaveAccessoryViewController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

namespace quorvel {

ExportSaveAccessoryViewController::ExportSaveAccessoryViewController(QWidget* parent)
    : QWidget(parent), m_delimitByCommasButton(new QRadioButton(tr("Comma-separated"), this)),
      m_delimitByTabsButton(new QRadioButton(tr("Tab-separated"), this)),
      m_headerRowCheckboxButton(new QCheckBox(tr("Include header row"), this)),
      m_configureFieldsButton(new QPushButton(tr("Configure Fields…"), this))
{
    // The button group makes the two delimiter choices exclusive.
    auto* group = new QButtonGroup(this);
    group->addButton(m_delimitByCommasButton);
    group->addButton(m_delimitByTabsButton);
    // Turning off auto-default keeps Return in the panel from pressing Configure Fields.
    m_configureFieldsButton->setAutoDefault(false);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(tr("Fields:"), this), 0, 0);
    layout->addWidget(m_delimitByCommasButton, 0, 1);
    layout->addWidget(m_delimitByTabsButton, 1, 1);
    layout->addWidget(m_headerRowCheckboxButton, 2, 1);
    layout->addWidget(m_configureFieldsButton, 3, 1, Qt::AlignLeft);

    // clicked fires only on user interaction, not on the setChecked calls in updateControls, so
    // refreshing the controls never re-enters these slots.
    connect(m_delimitByCommasButton, &QRadioButton::clicked, this, &ExportSaveAccessoryViewController::delimitByCommas);
    connect(m_delimitByTabsButton, &QRadioButton::clicked, this, &ExportSaveAccessoryViewController::delimitByTabs);
    connect(m_headerRowCheckboxButton, &QCheckBox::clicked, this,
            &ExportSaveAccessoryViewController::setIncludesHeaderRow);
    connect(m_configureFieldsButton, &QPushButton::clicked, this,
            &ExportSaveAccessoryViewController::configureFieldsRequested);
    updateControls();
}

void ExportSaveAccessoryViewController::setConfiguration(const ImportExportConfiguration* configuration)
{
    // A clone keeps the accessory from sharing the caller's object. A null argument clears the
    // copy and emits null, which the controller ignores.
    m_configuration = configuration ? configuration->clone() : nullptr;
    updateControls();
    emit configurationChanged(m_configuration.get());
}

void ExportSaveAccessoryViewController::modifyConfiguration(
    const std::function<void(ImportExportConfiguration&)>& change)
{
    // Until a configuration has been set, clicks change nothing and emit nothing.
    if (!m_configuration)
        return;
    change(*m_configuration);
    updateControls();
    emit configurationChanged(m_configuration.get());
}

void ExportSaveAccessoryViewController::delimitByCommas()
{
    modifyConfiguration([](ImportExportConfiguration& c) { c.fieldDelimiter = ImportExportFieldDelimiter::comma; });
}

void ExportSaveAccessoryViewController::delimitByTabs()
{
    modifyConfiguration([](ImportExportConfiguration& c) { c.fieldDelimiter = ImportExportFieldDelimiter::tab; });
}

void ExportSaveAccessoryViewController::setIncludesHeaderRow(bool on)
{
    modifyConfiguration([on](ImportExportConfiguration& c) { c.includesHeaderRow = on; });
}

void ExportSaveAccessoryViewController::updateControls()
{
    // With no configuration, the controls keep their current checked state.
    if (!m_configuration)
        return;
    m_delimitByCommasButton->setChecked(m_configuration->fieldDelimiter == ImportExportFieldDelimiter::comma);
    m_delimitByTabsButton->setChecked(m_configuration->fieldDelimiter == ImportExportFieldDelimiter::tab);
    m_headerRowCheckboxButton->setChecked(m_configuration->includesHeaderRow);
}

} // namespace quorvel
