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
    connect(m_fieldsPopUpButton, &QComboBox::activated, this, &SchemaFieldTableCellView::popUpActivated);
}

void SchemaFieldTableCellView::popUpActivated(int itemIndex)
{
    if (itemIndex >= 0)
        emit itemChosen(this, itemIndex);
}

} // namespace quorvel
