#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QString>
#include <QStyledItemDelegate>

class QAbstractItemView;

namespace quorvel {

class TextTableCellView;

// Draws every cell of a table through a TextTableCellView, the way a view-based table shows its cells: the
// cell provider makes the cell for an index (through makeView, which hands out one reusable cell per column
// identifier) and sets its value; the delegate fits it to the cell's rectangle, marks it emphasised on
// selected rows and renders it. Main thread only.
class TextTableCellDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using CellProvider = std::function<TextTableCellView*(const QModelIndex& index)>;

    // Becomes the table's item delegate.
    TextTableCellDelegate(QAbstractItemView* table, CellProvider cellProvider);
    ~TextTableCellDelegate() override;

    // The cell for the column identifier: made on first use and reused for every row after, so a provider
    // sets every property it relies on each time.
    TextTableCellView* makeView(const QString& identifier);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    CellProvider m_cellProvider;
    std::map<QString, std::unique_ptr<TextTableCellView>> m_cells;
};

} // namespace quorvel
