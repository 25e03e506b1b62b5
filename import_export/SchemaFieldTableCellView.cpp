#include "SchemaFieldTableCellView.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>

#include <algorithm>

namespace quorvel {

namespace {

// Draws and measures an item of the pop-up's list as an item view does (its check box included), with the room
// above and below that a menu's item has.
class FieldItemDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(std::max(size.height(), option.fontMetrics.height() + 2 * kVerticalPadding));
        return size;
    }

private:
    static constexpr int kVerticalPadding = 4;
};

} // namespace

SchemaFieldTableCellView::SchemaFieldTableCellView(QWidget* parent)
    : QWidget(parent), m_fieldsPopUpButton(new QComboBox(this))
{
    // Items drawn as an item view draws them, check box included, by a delegate that measures them as it draws
    // them: the list can then be made as wide as its items need (fitListToItems).
    m_fieldsPopUpButton->setItemDelegate(new FieldItemDelegate(m_fieldsPopUpButton));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->addWidget(m_fieldsPopUpButton);
    connect(m_fieldsPopUpButton, &QComboBox::activated, this, &SchemaFieldTableCellView::popUpActivated);
}

void SchemaFieldTableCellView::fitListToItems()
{
    QAbstractItemView* list = m_fieldsPopUpButton->view();
    const QAbstractItemModel* items = list->model();
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = QRect(); // measured for its content alone, not for the list's present width
    option.font = list->font();
    int widest = 0;
    for (int row = 0; row < items->rowCount(); ++row)
        widest = std::max(
            widest, list->itemDelegateForIndex(items->index(row, 0))->sizeHint(option, items->index(row, 0)).width());
    // Room for the scroll bar a long list shows, and for the list's frame.
    const int scrollBar = list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    list->setMinimumWidth(widest + scrollBar + 2 * list->frameWidth());
}

void SchemaFieldTableCellView::popUpActivated(int itemIndex)
{
    if (itemIndex >= 0)
        emit itemChosen(this, itemIndex);
}

} // namespace quorvel
