#pragma once

#include "TextTableCellDelegate.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <utility>

namespace quorvel {

// The table of a tab that lists asset entries: one row per entry of the controller, one column per column
// identifier; every cell asks the controller for its value and answers the roles a TextTableCellDelegate
// paints (text, attributed text, font, alignment, colour). The model holds no data of its own, so
// reloadData() is all a change needs.
template <typename Controller> class AssetEntriesTableModel : public QAbstractTableModel {
public:
    AssetEntriesTableModel(Controller& controller, QStringList titles)
        : QAbstractTableModel(&controller), m_controller(controller), m_titles(std::move(titles))
    {
    }

    void reloadData()
    {
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(m_controller.assetEntries().size());
    }
    int columnCount(const QModelIndex& parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : static_cast<int>(Controller::columnIdentifiers().size());
    }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!checkIndex(index, CheckIndexOption::IndexIsValid))
            return {};
        const QString identifier = Controller::columnIdentifiers().value(index.column());
        const bool needsValue = TextTableCellDelegate::needsValue(role);
        return TextTableCellDelegate::cellData(needsValue ? m_controller.cellValue(identifier, index.row())
                                                          : QVariant(),
                                               Controller::isNumericColumn(identifier), role);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
            return m_titles.value(section);
        return {};
    }

private:
    Controller& m_controller; // the model's parent, so it outlives the model
    QStringList m_titles;
};

} // namespace quorvel
