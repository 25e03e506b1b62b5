#pragma once

#include "TableDragAndDropSource.h"

#include <QAbstractItemView>
#include <QAbstractTableModel>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quorvel {

// The part of the diffable table model that does not depend on the identifier types: the columns and the
// drag-and-drop calls, which go to the table's previous data source (held weakly) when it takes them and
// otherwise get the answers of a table that does not drag or drop.
class ForwardingTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    // The object that was the data source when this one was made; null once it has gone.
    QObject* originalDataSource() const { return m_originalDataSource; }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void setHeaderTitles(const QStringList& titles) { m_headerTitles = titles; }
    const QStringList& columnIdentifiers() const { return m_columnIdentifiers; }

    std::unique_ptr<QMimeData> pasteboardWriterForRow(int row) const;
    void draggingSessionWillBegin(QPoint screenPoint, const std::vector<int>& rows) const;
    void updateDraggingItemsForDrag(const QMimeData* data) const;
    Qt::DropAction validateDrop(const QMimeData* data, int proposedRow,
                                TableDragAndDropSource::DropOperation operation) const;
    bool acceptDrop(const QMimeData* data, int row, TableDragAndDropSource::DropOperation operation) const;
    void draggingSessionEnded(QPoint screenPoint, Qt::DropAction operation) const;

    // Qt's drag and drop, answered through the calls above.
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

protected:
    ForwardingTableModel(QObject* originalDataSource, QStringList columnIdentifiers, QObject* parent);

private:
    TableDragAndDropSource* original() const;
    // Qt's drop position as the row and operation a data source expects.
    std::pair<int, TableDragAndDropSource::DropOperation> dropPosition(int row, const QModelIndex& parent) const;

    QPointer<QObject> m_originalDataSource;
    QStringList m_columnIdentifiers;
    QStringList m_headerTitles;
};

// Fills a table from snapshots of sections and item identifiers (rows are the items of every section in
// order) and announces each applied snapshot precisely: removed rows, moved rows, then inserted rows.
// The cell provider gives a cell's data for a column and role from the row's item. A view controller
// that was the table's data source keeps answering drag and drop (see ForwardingTableModel).
template <typename SectionIdentifier, typename ItemIdentifier>
class TableViewForwardingDiffableDataSource : public ForwardingTableModel {
public:
    class Snapshot {
    public:
        void appendSections(const std::vector<SectionIdentifier>& sections)
        {
            for (const auto& section : sections)
                m_sections.push_back({section, {}});
        }
        // Appends to the given section, or to the last one.
        void appendItems(const std::vector<ItemIdentifier>& items,
                         std::optional<SectionIdentifier> section = std::nullopt)
        {
            auto it = m_sections.end();
            if (section)
                it = std::find_if(m_sections.begin(), m_sections.end(),
                                  [&](const auto& entry) { return entry.first == *section; });
            else if (!m_sections.empty())
                it = std::prev(m_sections.end());
            if (it != m_sections.end())
                it->second.insert(it->second.end(), items.begin(), items.end());
        }
        // Items whose cells must be asked again although the identifier stays.
        void reloadItems(const std::vector<ItemIdentifier>& items)
        {
            m_reloaded.insert(m_reloaded.end(), items.begin(), items.end());
        }
        std::vector<SectionIdentifier> sectionIdentifiers() const
        {
            std::vector<SectionIdentifier> sections;
            for (const auto& entry : m_sections)
                sections.push_back(entry.first);
            return sections;
        }
        std::vector<ItemIdentifier> itemIdentifiers() const
        {
            std::vector<ItemIdentifier> items;
            for (const auto& entry : m_sections)
                items.insert(items.end(), entry.second.begin(), entry.second.end());
            return items;
        }
        int numberOfItems() const { return static_cast<int>(itemIdentifiers().size()); }
        const std::vector<ItemIdentifier>& reloadedItems() const { return m_reloaded; }

    private:
        std::vector<std::pair<SectionIdentifier, std::vector<ItemIdentifier>>> m_sections;
        std::vector<ItemIdentifier> m_reloaded;
    };

    using CellProvider = std::function<QVariant(int column, const ItemIdentifier& item, int role)>;

    // Becomes the table's model; the table's previous model is remembered as the original data source.
    TableViewForwardingDiffableDataSource(QAbstractItemView* table, QStringList columnIdentifiers,
                                          CellProvider cellProvider)
        : TableViewForwardingDiffableDataSource(table, table->model(), std::move(columnIdentifiers),
                                                std::move(cellProvider))
    {
    }
    // The same with the view controller that answers drag and drop named directly.
    TableViewForwardingDiffableDataSource(QAbstractItemView* table, QObject* originalDataSource,
                                          QStringList columnIdentifiers, CellProvider cellProvider)
        : ForwardingTableModel(originalDataSource, std::move(columnIdentifiers), table),
          m_cellProvider(std::move(cellProvider))
    {
        table->setModel(this);
    }

    const Snapshot& snapshot() const { return m_snapshot; }

    // With animated differences the removed, moved and inserted rows are announced one by one (views keep
    // their selection and scroll position); without, the table reloads as a whole.
    void apply(const Snapshot& snapshot, bool animatingDifferences = true)
    {
        std::vector<ItemIdentifier> next = snapshot.itemIdentifiers();
        if (!animatingDifferences) {
            beginResetModel();
            m_rows = std::move(next);
            m_snapshot = snapshot;
            endResetModel();
            return;
        }
        // The rows at the start and at the end that stay as they are take no part: a change to a long table
        // usually adds, removes or moves a few rows between them. An item is in one row only, so none of the
        // rows between them can be one of theirs.
        const std::size_t head =
            std::mismatch(m_rows.begin(), m_rows.end(), next.begin(), next.end()).first - m_rows.begin();
        const std::size_t tail = std::mismatch(m_rows.rbegin(), m_rows.rend() - static_cast<std::ptrdiff_t>(head),
                                               next.rbegin(), next.rend() - static_cast<std::ptrdiff_t>(head))
                                     .first -
                                 m_rows.rbegin();
        const auto nextBegin = next.begin() + static_cast<std::ptrdiff_t>(head);
        const auto nextEnd = next.end() - static_cast<std::ptrdiff_t>(tail);

        const std::unordered_set<ItemIdentifier> nextSet(nextBegin, nextEnd);
        for (auto row = static_cast<std::ptrdiff_t>(m_rows.size() - tail) - 1; row >= static_cast<std::ptrdiff_t>(head);
             --row) {
            if (nextSet.count(m_rows[static_cast<size_t>(row)]))
                continue;
            beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
            m_rows.erase(m_rows.begin() + row);
            endRemoveRows();
        }

        const auto keptBegin = m_rows.begin() + static_cast<std::ptrdiff_t>(head);
        const auto keptEnd = m_rows.end() - static_cast<std::ptrdiff_t>(tail);
        const std::unordered_set<ItemIdentifier> kept(keptBegin, keptEnd);
        std::vector<ItemIdentifier> keptInNewOrder;
        for (auto item = nextBegin; item != nextEnd; ++item) {
            if (kept.count(*item))
                keptInNewOrder.push_back(*item);
        }
        if (!std::equal(keptInNewOrder.begin(), keptInNewOrder.end(), keptBegin, keptEnd)) {
            emit layoutAboutToBeChanged();
            std::unordered_map<ItemIdentifier, int> newRow;
            for (size_t i = 0; i < keptInNewOrder.size(); ++i)
                newRow[keptInNewOrder[i]] = static_cast<int>(head + i);
            const QModelIndexList persistent = persistentIndexList();
            for (const QModelIndex& index : persistent) {
                const auto row = static_cast<std::size_t>(index.row());
                if (row >= head && row < m_rows.size() - tail)
                    changePersistentIndex(index, this->index(newRow.at(m_rows[row]), index.column()));
            }
            std::copy(keptInNewOrder.begin(), keptInNewOrder.end(), keptBegin);
            emit layoutChanged();
        }

        for (auto item = nextBegin; item != nextEnd; ++item) {
            if (kept.count(*item))
                continue;
            const int row = static_cast<int>(item - next.begin());
            beginInsertRows(QModelIndex(), row, row);
            m_rows.insert(m_rows.begin() + row, *item);
            endInsertRows();
        }

        m_snapshot = snapshot;
        for (const auto& item : snapshot.reloadedItems()) {
            if (const auto row = rowForItem(item))
                emit dataChanged(index(*row, 0), index(*row, columnCount() - 1));
        }
    }

    // The item of every row, in order.
    const std::vector<ItemIdentifier>& itemIdentifiers() const { return m_rows; }
    std::optional<ItemIdentifier> itemIdentifier(int row) const
    {
        if (row < 0 || row >= static_cast<int>(m_rows.size()))
            return std::nullopt;
        return m_rows[static_cast<size_t>(row)];
    }
    std::optional<int> rowForItem(const ItemIdentifier& item) const
    {
        const auto it = std::find(m_rows.begin(), m_rows.end(), item);
        if (it == m_rows.end())
            return std::nullopt;
        return static_cast<int>(it - m_rows.begin());
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
    }
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override
    {
        const auto item = itemIdentifier(index.row());
        if (!item || !m_cellProvider)
            return {};
        return m_cellProvider(index.column(), *item, role);
    }

private:
    CellProvider m_cellProvider;
    Snapshot m_snapshot;
    std::vector<ItemIdentifier> m_rows;
};

} // namespace quorvel
