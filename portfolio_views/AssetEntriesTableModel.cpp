/*
 * Keeps the table's rows in step with the controller's listing and builds their cells on demand.
 * setRows() either resets, or runs three passes in a fixed order: remove rows whose key is missing
 * from the new list, move the kept rows into the new order, insert the new rows at their places.
 * After those passes m_rows holds the new list's keys at the same positions, so a last loop can
 * compare figures index by index. cell() asks the controller's entryValue() for a row's cells and
 * caches them in the row until its figures change.
 */
#include "AssetEntriesTableModel.h"

#include "AttributedText.h"
#include "TextTableCellDelegate.h"

#include <algorithm>
#include <iterator>

namespace quorvel {

namespace {

// Cash by its currency, an equity by its identifier (as equities are told apart).
QString key(const PortfolioAsset& asset)
{
    // The prefixes keep cash and equity keys apart, so a currency code can never match an equity
    // identifier.
    if (const auto currency = asset.currency())
        return QStringLiteral("C") + currency->code;
    return QStringLiteral("E") + asset.equityInfo()->id();
}

} // namespace

AssetEntriesTableModel::AssetEntriesTableModel(AssetEntriesViewController& controller)
    : QAbstractTableModel(&controller), m_controller(controller)
{
}

// Maps each row's key to its index; when a key repeats, emplace keeps the first index.
std::unordered_map<QString, size_t> AssetEntriesTableModel::positions(const std::vector<Shown>& rows)
{
    std::unordered_map<QString, size_t> found;
    found.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        found.emplace(key(rows[i].row.asset), i);
    return found;
}

void AssetEntriesTableModel::setRows(std::vector<Row> rows, bool reset)
{
    std::vector<Shown> next;
    next.reserve(rows.size());
    for (Row& row : rows)
        next.push_back({std::move(row), {}});
    if (reset) {
        // A reset drops every row, cached cell and persistent index in one step, so no per-row
        // announcements are needed.
        beginResetModel();
        m_rows = std::move(next);
        endResetModel();
        return;
    }
    // The order matters. Removing first leaves only keys found in `next`, which
    // reorderKeptRowsAs() relies on. Reordering before inserting means each inserted run lands
    // among rows already in their final relative order.
    removeRowsMissingFrom(next);
    reorderKeptRowsAs(next);
    insertRowsNewIn(next);
    // Rows whose figures changed drop their cells, which are made again when asked for; a run of neighbouring
    // rows is announced at once.
    for (size_t first = 0; first < next.size();) {
        if (m_rows[first].row.figures == next[first].row.figures) {
            // The cached cells stay, but the asset is still replaced, since column 0 reads its
            // title on each request.
            m_rows[first].row.asset = next[first].row.asset;
            ++first;
            continue;
        }
        size_t end = first;
        // Moving next[end] in also brings its empty cells vector, so cell() rebuilds the row.
        // Example: if rows 2, 3 and 4 changed and row 5 did not, one dataChanged covers rows 2 to
        // 4 across every column.
        for (; end < next.size() && !(m_rows[end].row.figures == next[end].row.figures); ++end)
            m_rows[end] = std::move(next[end]);
        emit dataChanged(index(static_cast<int>(first), 0), index(static_cast<int>(end - 1), columnCount() - 1));
        first = end;
    }
}

void AssetEntriesTableModel::removeRowsMissingFrom(const std::vector<Shown>& next)
{
    const auto wanted = positions(next);
    const auto isWanted = [&](int row) { return wanted.count(key(m_rows[static_cast<size_t>(row)].row.asset)) > 0; };
    // From the bottom, a run of neighbouring rows at a time.
    for (int last = static_cast<int>(m_rows.size()) - 1; last >= 0;) {
        if (isWanted(last)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && !isWanted(first - 1))
            --first;
        beginRemoveRows(QModelIndex(), first, last);
        m_rows.erase(m_rows.begin() + first, m_rows.begin() + last + 1);
        endRemoveRows();
        last = first - 1;
    }
}

void AssetEntriesTableModel::reorderKeptRowsAs(const std::vector<Shown>& next)
{
    const auto wanted = positions(next);
    std::vector<size_t> place(m_rows.size()); // each row's place in `next`
    for (size_t i = 0; i < m_rows.size(); ++i)
        place[i] = wanted.at(key(m_rows[i].row.asset));
    // Gaps in `place` are left for rows still to be inserted. Example: {0, 2, 3} counts as sorted
    // and emits no layout change.
    if (std::is_sorted(place.begin(), place.end()))
        return;
    emit layoutAboutToBeChanged();
    std::vector<size_t> byPlace(m_rows.size());
    for (size_t i = 0; i < byPlace.size(); ++i)
        byPlace[i] = i;
    // byPlace lists the old indices in the new order; newRow is its inverse, used to carry
    // persistent indices such as selection and current index along with their rows.
    std::sort(byPlace.begin(), byPlace.end(), [&](size_t a, size_t b) { return place[a] < place[b]; });
    std::vector<int> newRow(m_rows.size());
    std::vector<Shown> reordered;
    reordered.reserve(m_rows.size());
    for (size_t i = 0; i < byPlace.size(); ++i) {
        newRow[byPlace[i]] = static_cast<int>(i);
        reordered.push_back(std::move(m_rows[byPlace[i]]));
    }
    for (const QModelIndex& persistent : persistentIndexList())
        changePersistentIndex(persistent, index(newRow[static_cast<size_t>(persistent.row())], persistent.column()));
    m_rows = std::move(reordered);
    emit layoutChanged();
}

void AssetEntriesTableModel::insertRowsNewIn(const std::vector<Shown>& next)
{
    const auto shown = positions(m_rows);
    const auto isShown = [&](size_t i) { return shown.count(key(next[i].row.asset)) > 0; };
    // Top down, a run of neighbouring rows at a time: the rows above each run are in place by then.
    for (size_t first = 0; first < next.size();) {
        if (isShown(first)) {
            ++first;
            continue;
        }
        size_t end = first + 1;
        while (end < next.size() && !isShown(end))
            ++end;
        beginInsertRows(QModelIndex(), static_cast<int>(first), static_cast<int>(end - 1));
        m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(first),
                      next.begin() + static_cast<std::ptrdiff_t>(first),
                      next.begin() + static_cast<std::ptrdiff_t>(end));
        endInsertRows();
        first = end;
    }
}

QVariant AssetEntriesTableModel::cell(int row, int column) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()) || column < 0 || column >= columnCount())
        return {};
    const Shown& shown = m_rows[static_cast<size_t>(row)];
    if (column == 0)
        return QVariant::fromValue(AttributedText::fromTitle(shown.row.asset.attributedTitle()));
    // Slot 0 gets an empty QVariant so that `cells` stays indexed by column; the other columns are
    // made together, once per change of the row.
    if (shown.cells.empty()) {
        shown.cells.reserve(static_cast<size_t>(columnCount()));
        shown.cells.emplace_back();
        for (int c = 1; c < columnCount(); ++c)
            shown.cells.push_back(m_controller.entryValue(c, shown.row.asset, shown.row.figures));
    }
    return shown.cells[static_cast<size_t>(column)];
}

int AssetEntriesTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: an index with a valid parent has no rows and no columns.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int AssetEntriesTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_controller.m_columnIdentifiers.size());
}

QVariant AssetEntriesTableModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const QStringList& identifiers = m_controller.m_columnIdentifiers;
    const bool numeric = AssetEntriesViewController::isNumericColumn(identifiers[index.column()], identifiers);
    // Roles the delegate paints without a value, and slices with no portfolio, never make a row
    // build its cells.
    const bool needsValue = TextTableCellDelegate::needsValue(role) && m_controller.currentData().portfolio;
    return TextTableCellDelegate::cellData(needsValue ? cell(index.row(), index.column()) : QVariant(), numeric, role);
}

QVariant AssetEntriesTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // QStringList::value gives an empty string for a section past the titles.
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_controller.columnTitles().value(section);
    return {};
}

} // namespace quorvel
