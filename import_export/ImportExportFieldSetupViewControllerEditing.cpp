/*
 * Edits the field order. Changing, inserting, removing, replacing and moving each build a new
 * list, store it through setConfiguration(), tell the table model, refresh the affected columns
 * and buttons, and register the inverse edit for undo. The add, remove and reset handlers act only
 * when exporting and name the undo step after their edits. Undoing runs these same methods, which
 * register their own inverse again.
 */
#include "ImportExportFieldSetupViewController.h"

#include "ImportExportFieldSetupViewControllerFieldsModel.h"
#include "QuotedText.h"
#include "RowDraggingTableView.h"
#include "SchemaFieldTableCellView.h"
#include "TableSelection.h"

#include <QComboBox>
#include <QItemSelectionModel>

#include <algorithm>

// The field set-up's edits of the field order, each stored at once and registered for undo.
namespace quorvel {

QString ImportExportFieldSetupViewController::quoted(const QString& title)
{
    return quotedText(title);
}

QString ImportExportFieldSetupViewController::titleOrQuestionMark(const QString& field) const
{
    const auto found = m_titlesByField.constFind(field);
    // A field with no title shows as "?" in undo names.
    return found == m_titlesByField.constEnd() ? QStringLiteral("?") : *found;
}

void ImportExportFieldSetupViewController::setActionName(const QString& name)
{
    // Undoing and redoing keep the name the step already has.
    if (!m_undoManager.isUndoing() && !m_undoManager.isRedoing())
        m_undoManager.setActionName(name);
}

void ImportExportFieldSetupViewController::storeFieldOrder(const QStringList& order)
{
    std::unique_ptr<ImportExportConfiguration> changed = m_configuration->clone();
    changed->fieldOrder = order;
    setConfiguration(*changed);
}

void ImportExportFieldSetupViewController::fieldChosen(SchemaFieldTableCellView* cell, int itemIndex)
{
    const QVariant represented = cell->fieldsPopUpButton()->itemData(itemIndex, Qt::UserRole);
    // Only items that carry a string act. An empty string still passes; it means "ignore this
    // column".
    if (represented.typeId() != QMetaType::QString)
        return;
    const int row = rowOfCell(cell);
    if (row < 0)
        return;
    changeField(row, represented.toString());
}

void ImportExportFieldSetupViewController::changeField(int row, const QString& field)
{
    QStringList order = fieldOrder();
    if (row < 0 || row >= order.size())
        return;
    const QString old = order.at(row);
    int swapped = -1;
    // A field already used on another row trades places with the old one, so it appears only once;
    // for example, choosing c for row 0 of [a, b, c] gives [c, b, a]. When importing, the empty
    // "ignore" field may sit on many rows and is never swapped.
    if (!(m_mode == Mode::importing && field.isEmpty())) {
        swapped = static_cast<int>(order.indexOf(field));
        if (swapped >= 0)
            order[swapped] = old;
    }
    order[row] = field;
    storeFieldOrder(order);

    QList<int> rows{row};
    if (swapped >= 0)
        rows.append(swapped);
    reloadColumns({example1Column, example2Column}, rows);
    reloadColumns({fieldColumn});
    updateButtons();

    // Undo restores the old field at the same row, which also swaps back a traded field: putting a
    // back in row 0 of [c, b, a] gives [a, b, c].
    m_undoManager.registerUndo(this, [this, row, old] { changeField(row, old); });
    setActionName(field.isEmpty() ? QStringLiteral("Change to Ignore Field")
                                  : QStringLiteral("Change to ") + quoted(titleOrQuestionMark(field)));
}

void ImportExportFieldSetupViewController::insertField(const QString& field, int index)
{
    QStringList order = fieldOrder();
    // The index is clamped to 0…size, so size appends at the end.
    index = std::clamp(index, 0, static_cast<int>(order.size()));
    order.insert(index, field);
    // The store happens between the model's begin and end calls, as Qt's models need the row count
    // to change between them.
    m_model->beginInsertRows({}, index, index);
    storeFieldOrder(order);
    m_model->endInsertRows();
    // The new row joins the selection, so a further Add goes below it.
    m_fieldsTableView->selectionModel()->select(m_model->index(index, 0),
                                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
    reloadColumns({orderColumn, fieldColumn});
    updateButtons();
    m_undoManager.registerUndo(this, [this, index] { removeField(index); });
}

void ImportExportFieldSetupViewController::removeField(int index)
{
    QStringList order = fieldOrder();
    if (index < 0 || index >= order.size())
        return;
    // The removed field is kept so that undo can put it back at the same index.
    const QString field = order.takeAt(index);
    m_model->beginRemoveRows({}, index, index);
    storeFieldOrder(order);
    m_model->endRemoveRows();
    reloadColumns({orderColumn, fieldColumn});
    updateButtons();
    m_undoManager.registerUndo(this, [this, field, index] { insertField(field, index); });
}

void ImportExportFieldSetupViewController::replaceFieldOrder(const QStringList& order)
{
    const QStringList previous = fieldOrder();
    m_model->beginResetModel();
    storeFieldOrder(order);
    m_model->endResetModel();
    reloadFieldCells();
    updateButtons();
    m_undoManager.registerUndo(this, [this, previous] { replaceFieldOrder(previous); });
}

void ImportExportFieldSetupViewController::moveField(int from, int to)
{
    QStringList order = fieldOrder();
    if (from < 0 || from >= order.size() || to < 0 || to >= order.size())
        return;
    order.move(from, to);
    const bool moves = from != to;
    if (moves)
        m_model->beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    storeFieldOrder(order);
    if (moves)
        m_model->endMoveRows();
    reloadColumns({orderColumn});
    updateButtons();
    // The inverse moves the field back from to to from. A move to the same place still registers a
    // step.
    m_undoManager.registerUndo(this, [this, from, to] { moveField(to, from); });
}

QList<int> ImportExportFieldSetupViewController::selectedRows() const
{
    QList<int> selected;
    for (const QModelIndex& index : m_fieldsTableView->selectionModel()->selectedRows())
        selected.append(index.row());
    // Ascending order: addField() inserts after the last, highest row, and removeSelectedFields()
    // walks the rows from the end.
    std::sort(selected.begin(), selected.end());
    return selected;
}

void ImportExportFieldSetupViewController::addField()
{
    if (m_mode != Mode::exporting)
        return;
    const QStringList order = fieldOrder();
    // The first field of allFields not yet in the order is added. When every field is present,
    // nothing happens.
    const auto missing = std::find_if(m_allFields.begin(), m_allFields.end(),
                                      [&order](const QString& name) { return !order.contains(name); });
    if (missing == m_allFields.end())
        return;
    const QString field = *missing;
    const QList<int> selected = selectedRows();
    // The field goes below the bottom-most selected row, or at the end when nothing is selected.
    insertField(field, selected.isEmpty() ? static_cast<int>(order.size()) : selected.last() + 1);
    setActionName(QStringLiteral("Add ") + quoted(titleOrQuestionMark(field)));
}

void ImportExportFieldSetupViewController::removeSelectedFields()
{
    if (m_mode != Mode::exporting)
        return;
    const QList<int> selected = selectedRows();
    if (selected.isEmpty())
        return;
    const QStringList order = fieldOrder();
    // The single field is read before any removal shifts the rows.
    const QString onlyField = selected.size() == 1 ? order.value(selected.first()) : QString();
    const QString name = selected.size() == 1 && m_titlesByField.contains(onlyField)
                             ? QStringLiteral("Remove ") + quoted(m_titlesByField.value(onlyField))
                             : QStringLiteral("Remove %1 Fields").arg(selected.size());
    // Removing from the bottom up keeps the lower indexes valid: rows 0 and 2 of [a, b, c] go as 2
    // first, giving [a, b], then 0, giving [b].
    for (auto row = selected.rbegin(); row != selected.rend(); ++row)
        removeField(*row);
    deselectAllWithUndo(m_fieldsTableView, &m_undoManager);
    // Named once the step's group is open, so that no earlier step is renamed.
    setActionName(name);
}

void ImportExportFieldSetupViewController::resetFields()
{
    if (m_mode != Mode::exporting)
        return;
    // Reset restores every field in the order of allFields, as a single undoable replacement.
    replaceFieldOrder(m_allFields);
    setActionName(QStringLiteral("Reset Field Order"));
}

} // namespace quorvel
