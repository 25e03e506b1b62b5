#include "SchemaFieldTableCellView.h"

#include <QComboBox>
#include <QHBoxLayout>

namespace quorvel {

SchemaFieldTableCellView::SchemaFieldTableCellView(QWidget* parent)
    : QWidget(parent), m_fieldsPopUpButton(new QComboBox(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(m_fieldsPopUpButton);
    connect(m_fieldsPopUpButton, &QComboBox::activated, this, [this] { controlAction(m_fieldsPopUpButton); });
}

void SchemaFieldTableCellView::controlAction(QObject* sender)
{
    if (sender != m_fieldsPopUpButton)
        return;
    const int index = m_fieldsPopUpButton->currentIndex();
    if (index >= 0 && actionHandler)
        actionHandler(this, index);
}

} // namespace quorvel
