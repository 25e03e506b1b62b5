/*
 * Answers a Qt view by calling the controller's provider callbacks each time it asks, keeping
 * nothing but the column list. rowCount() calls the row-count provider, and data() calls the value
 * and background providers. An unset provider gives zero rows, no value or no colour. Because no
 * row data is stored here, reloadData() is how attached views come to read the cells again.
 */
#include "IdentifiedColumnsTableModel.h"

#include "Formatting.h"

namespace quorvel {

IdentifiedColumnsTableModel::IdentifiedColumnsTableModel(std::vector<Column> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{
}

// A linear scan; when identifiers repeat, the first matching column wins.
int IdentifiedColumnsTableModel::columnOf(const QString& identifier) const
{
    for (size_t i = 0; i < m_columns.size(); ++i)
        if (m_columns[i].identifier == identifier)
            return static_cast<int>(i);
    return -1;
}

void IdentifiedColumnsTableModel::reloadData()
{
    // Begin and end come back to back because there is no stored data to change: the reset only
    // makes attached views drop what they hold and call rowCount() and data() again.
    beginResetModel();
    endResetModel();
}

int IdentifiedColumnsTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid() || !rowCountProvider)
        return 0;
    // A negative count from the provider is clamped, so -3 gives an empty table rather than a
    // negative row count.
    return std::max(0, rowCountProvider());
}

int IdentifiedColumnsTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant IdentifiedColumnsTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= static_cast<int>(m_columns.size()))
        return QVariant();
    const Column& column = m_columns[static_cast<size_t>(index.column())];
    switch (role) {
    case Qt::DisplayRole:
    // The tooltip repeats the cell's text from the same provider.
    case Qt::ToolTipRole:
        return objectValueProvider ? objectValueProvider(column.identifier, index.row()) : QVariant();
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(
            Qt::Alignment(column.isNumeric ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::FontRole:
        return column.isNumeric ? QVariant(Formatting::monospacedFont()) : QVariant();
    case Qt::BackgroundRole:
        // An unset provider, or a nullopt colour for the row, leaves the view's own default
        // background.
        if (rowBackgroundProvider)
            if (const auto color = rowBackgroundProvider(index.row()))
                return *color;
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant IdentifiedColumnsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers, other roles and out-of-range sections fall back to the base class's
    // default.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= static_cast<int>(m_columns.size()))
        return QAbstractTableModel::headerData(section, orientation, role);
    return m_columns[static_cast<size_t>(section)].title;
}

} // namespace quorvel
