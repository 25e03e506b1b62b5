#include "TextTableCellDelegate.h"

#include "TextTableCellView.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>

namespace quorvel {

TextTableCellDelegate::TextTableCellDelegate(QAbstractItemView* table, CellProvider cellProvider)
    : QStyledItemDelegate(table), m_cellProvider(std::move(cellProvider))
{
    table->setItemDelegate(this);
}

TextTableCellDelegate::~TextTableCellDelegate() = default;

TextTableCellView* TextTableCellDelegate::makeView(const QString& identifier)
{
    auto& cell = m_cells[identifier];
    if (!cell) {
        cell = std::make_unique<TextTableCellView>();
        cell->setIdentifier(identifier);
        // Laid out like a shown widget, but never on screen: it is only rendered into the table.
        cell->setAttribute(Qt::WA_DontShowOnScreen);
        cell->show();
    }
    return cell.get();
}

void TextTableCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &background, painter, widget);

    TextTableCellView* cell = m_cellProvider ? m_cellProvider(index) : nullptr;
    if (!cell)
        return;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    cell->setBackgroundStyle(selected ? TextTableCellView::BackgroundStyle::emphasized
                                      : TextTableCellView::BackgroundStyle::normal);
    QPalette palette = option.palette;
    if (selected)
        palette.setColor(QPalette::WindowText, option.palette.color(QPalette::HighlightedText));
    cell->setPalette(palette);
    cell->resize(option.rect.size());
    painter->save();
    cell->render(painter, option.rect.topLeft(), QRegion(), QWidget::DrawChildren);
    painter->restore();
}

QSize TextTableCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height(), option.fontMetrics.height() + 6));
    return size;
}

} // namespace quorvel
