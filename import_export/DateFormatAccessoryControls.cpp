/*
 * Builds the date-format row and keeps it in step with its accessory: showFormat() carries the
 * configuration in, and the radio buttons and pattern field carry the user's choice out through
 * the two signals. finishEditing() checks a typed pattern with DatePatternCheck. A refused pattern
 * sets m_showsRefusal, so showFormat() leaves the field and note alone until a different pattern
 * in force is shown. The note label serves both refusals and the note passed to showFormat().
 */
#include "DateFormatAccessoryControls.h"

#include "DatePatternCheck.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quorvel {

DateFormatAccessoryControls::DateFormatAccessoryControls(const QString& builtInTitle, QWidget* parent)
    : QWidget(parent), m_builtInButton(new QRadioButton(builtInTitle, this)),
      m_customButton(new QRadioButton(tr("Custom:"), this)), m_customTextField(new QLineEdit(this)),
      m_noteLabel(new QLabel(this))
{
    // The group makes the two buttons exclusive. It is parented to this widget, so it is freed
    // with it.
    auto* group = new QButtonGroup(this);
    group->addButton(m_builtInButton);
    group->addButton(m_customButton);

    auto* row = new QHBoxLayout;
    row->addWidget(m_builtInButton);
    row->addWidget(m_customButton);
    row->addWidget(m_customTextField, 1);
    m_noteLabel->setWordWrap(true);
    // Plain text, so that a pattern quoted in a refusal is never taken for markup.
    m_noteLabel->setTextFormat(Qt::PlainText);
    m_noteLabel->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(row);
    layout->addWidget(m_noteLabel);

    // Only clicked, not toggled, is connected, so the setChecked calls in showFormat() send
    // nothing back to the accessory.
    connect(m_builtInButton, &QRadioButton::clicked, this, &DateFormatAccessoryControls::chooseBuiltIn);
    connect(m_customButton, &QRadioButton::clicked, this, &DateFormatAccessoryControls::chooseCustom);
    connect(m_customTextField, &QLineEdit::editingFinished, this, &DateFormatAccessoryControls::finishEditing);
}

void DateFormatAccessoryControls::showFormat(bool useDateFormatString, const QString& dateFormatString,
                                             const std::optional<QString>& note)
{
    m_builtInButton->setChecked(!useDateFormatString);
    m_customButton->setChecked(useDateFormatString);
    m_customTextField->setEnabled(useDateFormatString);
    // The accessory may show the same pattern again while a refusal is on screen, for instance
    // after a choice button is clicked. The typed text and its refusal then stay, and only a
    // different pattern replaces them.
    if (m_showsRefusal && dateFormatString == m_shownPattern)
        return;
    m_showsRefusal = false;
    m_shownPattern = dateFormatString;
    if (m_customTextField->text() != dateFormatString)
        m_customTextField->setText(dateFormatString);
    showNote(note.value_or(QString()));
}

void DateFormatAccessoryControls::showNote(const QString& text)
{
    m_noteLabel->setText(text);
    m_noteLabel->setVisible(!text.isEmpty());
}

void DateFormatAccessoryControls::chooseBuiltIn()
{
    emit useDateFormatStringChosen(false);
}

void DateFormatAccessoryControls::chooseCustom()
{
    emit useDateFormatStringChosen(true);
}

void DateFormatAccessoryControls::finishEditing()
{
    const QString pattern = m_customTextField->text();
    if (const QString refusal = DatePatternCheck::refusal(pattern); !refusal.isEmpty()) {
        m_showsRefusal = true;
        // m_shownPattern is still the pattern in force, so the note tells the user which format
        // dates go on using.
        showNote(refusal + tr(" Dates keep the format “%1”.").arg(m_shownPattern));
        return;
    }
    // The flag is cleared before the signal, so the accessory's answering showFormat() updates the
    // field and the note.
    m_showsRefusal = false;
    showNote({});
    emit dateFormatStringEdited(pattern);
}

} // namespace quorvel
