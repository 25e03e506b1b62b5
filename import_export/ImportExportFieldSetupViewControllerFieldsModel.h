#pragma once

#include "ImportExportFieldSetupViewController.h"

#include <QAbstractTableModel>

#include <utility>

namespace quorvel {

// The field set-up table's model: its rows are the entries of the sheet's field order, read through the
// sheet; the "field" column shows a pop-up cell widget instead of text. Drags carry row indexes under the
// sheet's own type and drops move the rows, when exporting only. The sheet announces its row changes
// through the model's protected begin/end calls, which it opens to the sheet.
class ImportExportFieldSetupViewController::FieldsModel : public QAbstractTableModel {
public:
    explicit FieldsModel(ImportExportFieldSetupViewController* owner) : QAbstractTableModel(owner), m_owner(owner) {}

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool canDropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                         const QModelIndex& parent) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginMoveRows;
    using QAbstractTableModel::beginRemoveRows;
    using QAbstractTableModel::beginResetModel;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endMoveRows;
    using QAbstractTableModel::endRemoveRows;
    using QAbstractTableModel::endResetModel;

private:
    // A Qt drop position as the row it lands above, and whether it lands onto a row instead.
    std::pair<int, bool> proposal(int row, const QModelIndex& parent) const;

    ImportExportFieldSetupViewController* m_owner;
};

} // namespace quorvel
