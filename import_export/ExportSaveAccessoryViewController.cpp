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
    auto* group = new QButtonGroup(this);
    group->addButton(m_delimitByCommasButton);
    group->addButton(m_delimitByTabsButton);
    m_configureFieldsButton->setAutoDefault(false);

    auto* layout = new QGridLayout(this);
    layout->addWidget(new QLabel(tr("Fields:"), this), 0, 0);
    layout->addWidget(m_delimitByCommasButton, 0, 1);
    layout->addWidget(m_delimitByTabsButton, 1, 1);
    layout->addWidget(m_headerRowCheckboxButton, 2, 1);
    layout->addWidget(m_configureFieldsButton, 3, 1, Qt::AlignLeft);

    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             m_delimitByCommasButton, m_delimitByTabsButton, m_headerRowCheckboxButton, m_configureFieldsButton})
        connect(button, &QAbstractButton::clicked, this, [this, button] { buttonAction(button); });
    updateControls();
}

void ExportSaveAccessoryViewController::setConfiguration(const ImportExportConfiguration* configuration)
{
    m_configuration = configuration ? configuration->clone() : nullptr;
    updateControls();
    if (configurationChangedHandler)
        configurationChangedHandler(m_configuration.get());
}

void ExportSaveAccessoryViewController::modifyConfiguration(
    const std::function<void(ImportExportConfiguration&)>& change)
{
    if (!m_configuration)
        return;
    change(*m_configuration);
    updateControls();
    if (configurationChangedHandler)
        configurationChangedHandler(m_configuration.get());
}

void ExportSaveAccessoryViewController::buttonAction(QObject* sender)
{
    if (sender == m_delimitByCommasButton) {
        modifyConfiguration([](ImportExportConfiguration& c) { c.fieldDelimiter = ImportExportFieldDelimiter::comma; });
    } else if (sender == m_delimitByTabsButton) {
        modifyConfiguration([](ImportExportConfiguration& c) { c.fieldDelimiter = ImportExportFieldDelimiter::tab; });
    } else if (sender == m_headerRowCheckboxButton) {
        const bool on = m_headerRowCheckboxButton->isChecked();
        modifyConfiguration([on](ImportExportConfiguration& c) { c.includesHeaderRow = on; });
    } else if (sender == m_configureFieldsButton) {
        if (configureFieldsHandler)
            configureFieldsHandler();
    }
}

void ExportSaveAccessoryViewController::updateControls()
{
    if (!m_configuration)
        return;
    m_delimitByCommasButton->setChecked(m_configuration->fieldDelimiter == ImportExportFieldDelimiter::comma);
    m_delimitByTabsButton->setChecked(m_configuration->fieldDelimiter == ImportExportFieldDelimiter::tab);
    m_headerRowCheckboxButton->setChecked(m_configuration->includesHeaderRow);
}

} // namespace quorvel
