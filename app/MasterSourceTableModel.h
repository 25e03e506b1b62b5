#pragma once

#include "MasterSourceViewController.h"

#include <QAbstractTableModel>

#include <functional>
#include <utility>

namespace quorvel {

// One column whose rows are the elements of one of the model's lists; the controller announces every
// change of the list through the row operations.
class MasterSourceViewController::TableModel : public QAbstractTableModel {
public:
    explicit TableModel(std::function<int()> rowCount, QObject* parent)
        : QAbstractTableModel(parent), m_rowCount(std::move(rowCount))
    {
    }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : m_rowCount(); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex&, int) const override { return {}; }
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    void reloadAll(const std::function<void()>& change = {})
    {
        beginResetModel();
        if (change)
            change();
        endResetModel();
    }
    void insert(int row, const std::function<void()>& change)
    {
        beginInsertRows({}, row, row);
        change();
        endInsertRows();
    }
    void remove(int row, const std::function<void()>& change)
    {
        beginRemoveRows({}, row, row);
        change();
        endRemoveRows();
    }
    // Moves row `from` so that it ends up at `to` (indexes of the list after the move).
    void move(int from, int to, const std::function<void()>& change)
    {
        if (from == to) {
            change();
            return;
        }
        beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
        change();
        endMoveRows();
    }
    void reload(int row) { emit dataChanged(index(row, 0), index(row, 0)); }

private:
    std::function<int()> m_rowCount;
};

} // namespace quorvel
