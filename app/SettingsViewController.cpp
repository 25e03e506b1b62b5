/*
 * Builds a settings window of checkboxes in three sections. Each time the window is shown, every
 * box reads its state from the AppDelegate, or from the Updater for automatic checks. A click
 * writes the new state straight back through the matching setter. The updater is fetched lazily on
 * first use, and Escape or the Close button closes the window.
 */
#include "SettingsViewController.h"

#include "AppDelegate.h"
#include "Updater.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

namespace {

// A switch with a line of explanation under it, in a smaller, dimmer type.
QCheckBox* addSwitch(QVBoxLayout* layout, const QString& title, const QString& explanation = QString())
{
    // Created without a parent; adding it to the layout reparents it to the widget that owns that
    // layout.
    auto* checkbox = new QCheckBox(title);
    layout->addWidget(checkbox);
    if (!explanation.isEmpty()) {
        auto* note = new QLabel(explanation);
        note->setWordWrap(true);
        note->setForegroundRole(QPalette::PlaceholderText);
        QFont font = note->font();
        // Ninety percent of the label's point size, for example 13 pt becomes 11.7 pt.
        font.setPointSizeF(font.pointSizeF() * 0.9);
        note->setFont(font);
        // Indented 24 pixels on the left, with 4 pixels of space below before the next switch.
        note->setContentsMargins(24, 0, 0, 4);
        layout->addWidget(note);
    }
    return checkbox;
}

QVBoxLayout* addSection(QVBoxLayout* layout, const QString& title)
{
    // The group box is parentless until addWidget() places it under this window; its own layout
    // holds the section's rows.
    auto* box = new QGroupBox(title);
    auto* section = new QVBoxLayout(box);
    layout->addWidget(box);
    return section;
}

} // namespace

SettingsViewController::SettingsViewController(AppDelegate& delegate, QWidget* parent)
    : QWidget(parent), m_delegate(delegate)
{
    setWindowTitle(QStringLiteral("Settings"));
    auto* layout = new QVBoxLayout(this);

    QVBoxLayout* updates = addSection(layout, QStringLiteral("Software Update"));
    m_updateAutomaticallyCheckbox = addSwitch(updates, QStringLiteral("Automatically check for updates"));
    m_prereleaseBuildsCheckbox = addSwitch(updates, QStringLiteral("Include prerelease versions"));
    // viewWillAppear() hides it on every showing.
    m_absenteeLabel = new QLabel(QStringLiteral("Software updates are not available."), this);
    updates->addWidget(m_absenteeLabel);

    QVBoxLayout* display = addSection(layout, QStringLiteral("Dates and Prices"));
    m_localTimeZoneCheckbox =
        addSwitch(display, QStringLiteral("Show dates and times in my time zone"),
                  QStringLiteral("Otherwise they are shown in the time zone of the equity's exchange."));
    m_fetchedRowsCheckbox =
        addSwitch(display, QStringLiteral("Mark price-history rows fetched from the network"),
                  QStringLiteral("Rows of quotes that did not come from the quote cache are marked."));

    QVBoxLayout* diagnostics = addSection(layout, QStringLiteral("Diagnostics"));
    m_diagnosticToolsCheckbox =
        addSwitch(diagnostics, QStringLiteral("Enable diagnostic tools"),
                  QStringLiteral("Adds the Data Source menu and the Network Activity window, and lets the portfolio "
                                 "settings fill a portfolio with random transactions. The Network Activity window "
                                 "appears only after Quorvel is restarted."));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    m_closeButton = buttons->button(QDialogButtonBox::Close);
    // The Close button has the reject role, so rejected closes the window.
    connect(buttons, &QDialogButtonBox::rejected, this, &QWidget::close);
    layout->addStretch(1);
    layout->addWidget(buttons);

    // A click writes the box's new state at once; nothing else writes from the boxes.
    connect(m_updateAutomaticallyCheckbox, &QCheckBox::clicked, this,
            &SettingsViewController::setAutomaticallyChecksForUpdates);
    connect(m_prereleaseBuildsCheckbox, &QCheckBox::clicked, &m_delegate, &AppDelegate::setWantsPrereleaseUpdates);
    connect(m_localTimeZoneCheckbox, &QCheckBox::clicked, &m_delegate, &AppDelegate::setPreferLocalTimeZone);
    connect(m_fetchedRowsCheckbox, &QCheckBox::clicked, &m_delegate, &AppDelegate::setIndicateFetchedRows);
    connect(m_diagnosticToolsCheckbox, &QCheckBox::clicked, &m_delegate, &AppDelegate::setDiagnosticToolsEnabled);

    setMinimumWidth(440);
    // The height comes from the layout's size hint, taken after every row has been added.
    resize(480, sizeHint().height());
}

Updater& SettingsViewController::updater()
{
    // Cached after the first call; the controller holds references to the delegate and its
    // updater, so both must outlive the window.
    if (!m_updater)
        m_updater = &m_delegate.updateController();
    return *m_updater;
}

void SettingsViewController::viewWillAppear()
{
    // setChecked() does not emit clicked, so refreshing the boxes writes nothing back.
    m_updateAutomaticallyCheckbox->setChecked(updater().automaticallyChecksForUpdates());
    m_prereleaseBuildsCheckbox->setChecked(m_delegate.wantsPrereleaseUpdates());
    m_localTimeZoneCheckbox->setChecked(m_delegate.preferLocalTimeZone());
    m_fetchedRowsCheckbox->setChecked(m_delegate.indicateFetchedRows());
    m_diagnosticToolsCheckbox->setChecked(m_delegate.diagnosticToolsEnabled());
    m_absenteeLabel->hide();
}

void SettingsViewController::setAutomaticallyChecksForUpdates(bool checks)
{
    updater().setAutomaticallyChecksForUpdates(checks);
}

void SettingsViewController::keyPressEvent(QKeyEvent* event)
{
    // Like a dialog: Escape closes the window.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    // Escape with any modifier, and every other key, goes to the base class.
    QWidget::keyPressEvent(event);
}

void SettingsViewController::showEvent(QShowEvent* event)
{
    // Refreshed before the base handler runs, so the boxes show current values as the window
    // appears.
    viewWillAppear();
    QWidget::showEvent(event);
}

} // namespace quorvel
