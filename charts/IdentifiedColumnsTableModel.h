#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QAbstractTableModel>
#include <QColor>
#include <QString>

namespace quorvel {

// The model between a view controller and its table when the controller answers each cell by the
// column's identifier ("date", "close", ...): the controller supplies the row count, the object value of a
// cell and, optionally, a row's background; numeric columns are right-aligned in the monospaced font.
// The model holds no data of its own, so reloadData() is all a change needs. Main thread only.
class IdentifiedColumnsTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    struct Column {
        QString identifier;
        QString title;
        bool isNumeric = false;
    };

    explicit IdentifiedColumnsTableModel(std::vector<Column> columns, QObject* parent = nullptr);

    std::function<int()> rowCountProvider;
    // The cell's value (a text); an invalid QVariant for no value.
    std::function<QVariant(const QString& identifier, int row)> objectValueProvider;
    std::function<std::optional<QColor>(int row)> rowBackgroundProvider;

    const std::vector<Column>& columns() const { return m_columns; }
    // The column's position, -1 for an unknown identifier.
    int columnOf(const QString& identifier) const;

    // Rereads every row.
    void reloadData();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    std::vector<Column> m_columns;
};

} // namespace quorvel
