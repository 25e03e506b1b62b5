#pragma once

#include <QPoint>
#include <QString>
#include <QTableView>

namespace quorvel {

// A table view whose rows are dragged with an image of the rows (TableRowDragging). The drag carries the
// model's mime data for the dragged rows; what a drop does is the model's business. The rows are never
// removed by the view after a move, the model moves them itself when the drop is accepted.
class RowDraggingTableView : public QTableView {
    Q_OBJECT
public:
    explicit RowDraggingTableView(QWidget* parent = nullptr);

    QString rowPasteboardType() const { return m_type; }
    void setRowPasteboardType(const QString& type) { m_type = type; }

    // The rows a drag begun now would carry: the selected rows in ascending order, or the current row.
    QList<int> rowsToDrag() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    QString m_type;
    QPoint m_pressScreenPoint;
};

} // namespace quorvel
