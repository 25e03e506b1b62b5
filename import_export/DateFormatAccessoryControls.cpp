#include "DateFormatAccessoryControls.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>

namespace quorvel {

DateFormatAccessoryControls::DateFormatAccessoryControls(const QString& builtInTitle, QWidget* parent)
    : QWidget(parent), m_builtInButton(new QRadioButton(builtInTitle, this)),
      m_customButton(new QRadioButton(tr("Custom:"), this)), m_customTextField(new QLineEdit(this))
{
    auto* group = new QButtonGroup(this);
    group->addButton(m_builtInButton);
    group->addButton(m_customButton);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_builtInButton);
    layout->addWidget(m_customButton);
    layout->addWidget(m_customTextField, 1);

    connect(m_builtInButton, &QRadioButton::clicked, this, &DateFormatAccessoryControls::chooseBuiltIn);
    connect(m_customButton, &QRadioButton::clicked, this, &DateFormatAccessoryControls::chooseCustom);
    connect(m_customTextField, &QLineEdit::editingFinished, this, &DateFormatAccessoryControls::finishEditing);
}

void DateFormatAccessoryControls::showFormat(bool useDateFormatString, const QString& dateFormatString)
{
    m_builtInButton->setChecked(!useDateFormatString);
    m_customButton->setChecked(useDateFormatString);
    m_customTextField->setEnabled(useDateFormatString);
    if (m_customTextField->text() != dateFormatString)
        m_customTextField->setText(dateFormatString);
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
    emit dateFormatStringEdited(m_customTextField->text());
}

} // namespace quorvel
