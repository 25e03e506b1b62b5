/*
 * Presents a data source's rows and column specs to Qt views without caching anything: every count
 * and cell is asked of ScenarioDataSource on demand, so reload only has to announce a reset.
 * Without a data source, and under any valid parent, the model is empty.
 */
#include "ScenarioTableModel.h"

namespace quorvel {

ScenarioTableModel::ScenarioTableModel(std::shared_ptr<ScenarioDataSource> dataSource, QObject* parent)
    : QAbstractTableModel(parent), m_dataSource(std::move(dataSource))
{
}

void ScenarioTableModel::reload()
{
    // Nothing changes between the two calls; the reset makes views drop their rows, columns and
    // headers and query afresh.
    beginResetModel();
    endResetModel();
}

int ScenarioTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_dataSource ? 0 : m_dataSource->numberOfRows();
}

int ScenarioTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !m_dataSource ? 0 : static_cast<int>(m_dataSource->tableColumnSpecs().size());
}

QVariant ScenarioTableModel::data(const QModelIndex& index, int role) const
{
    // The column is checked against the specs before indexing them; a row without a value comes
    // back from objectValue empty and yields an empty QVariant.
    if (!index.isValid() || !m_dataSource || index.column() >= columnCount())
        return {};
    const auto& spec = m_dataSource->tableColumnSpecs()[static_cast<std::size_t>(index.column())];
    // IdentRole and alignment need only the column spec, so they answer even for a cell without a
    // value.
    if (role == IdentRole)
        return spec.ident;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            Qt::Alignment(spec.isNumeric ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter));
    if (role != Qt::DisplayRole && role != EventColourRole)
        return {};
    const auto cell = m_dataSource->objectValue(spec.ident, index.row());
    if (!cell)
        return {};
    // The colour goes out as an int for the delegate to cast back to EventColour; no colour gives
    // an invalid QVariant.
    if (role == EventColourRole)
        return cell->glyphColour ? QVariant(static_cast<int>(*cell->glyphColour)) : QVariant();
    return cell->text;
}

QVariant ScenarioTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Vertical headers and sections outside the specs fall back to the base class.
    if (orientation != Qt::Horizontal || !m_dataSource || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    const auto& spec = m_dataSource->tableColumnSpecs()[static_cast<std::size_t>(section)];
    if (role == Qt::DisplayRole)
        return spec.title;
    if (role == IdentRole)
        return spec.ident;
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(
            Qt::Alignment(spec.isNumeric ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

} // namespace quorvel
