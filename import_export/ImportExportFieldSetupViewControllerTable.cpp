/*
 * Serves the field set-up table from the configuration's field order, deriving the row count and
 * cell texts on demand and taking the example columns from the sample provider. The field column
 * is one pop-up widget per row, which reloadFieldCells builds or refills. Changes reach the view
 * either through a full reset followed by rebuilding the pop-ups, or through dataChanged signals
 * per column. dataChanged is never emitted for the field column, whose content lives in the
 * widgets. updateButtons keeps the exporting buttons in step with the order and the selection.
 */
#include "ImportExportFieldSetupViewController.h"

#include "ImportExportFieldSetupViewControllerFieldsModel.h"
#include "RowDraggingTableView.h"
#include "SchemaFieldTableCellView.h"

#include <QComboBox>
#include <QFont>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QStandardItemModel>

// The field set-up table: its texts, its pop-up cells and reloading what a change touched.
namespace quorvel {

int ImportExportFieldSetupViewController::numberOfRows() const
{
    return static_cast<int>(m_configuration->fieldOrder.size());
}

SchemaFieldTableCellView* ImportExportFieldSetupViewController::fieldCell(int row) const
{
    // Null when no pop-up has been placed on the row yet, or when the widget there is of another
    // class.
    return qobject_cast<SchemaFieldTableCellView*>(m_fieldsTableView->indexWidget(m_model->index(row, fieldColumn)));
}

QString ImportExportFieldSetupViewController::cellText(int row, int column) const
{
    const QStringList order = fieldOrder();
    if (row < 0 || row >= order.size())
        return {};
    switch (column) {
    case orderColumn:
        // Rows are numbered from one on screen, so row 0 reads "1.".
        return QStringLiteral("%1.").arg(row + 1);
    case example1Column:
    case example2Column: {
        const std::optional<int>& index = column == example1Column ? m_sampleIndex1 : m_sampleIndex2;
        // The preview stays blank when no sample is chosen, when there is no provider, or when the
        // provider returns no value.
        if (!index || !m_sampleStringValueProvider)
            return {};
        return m_sampleStringValueProvider(*index, row).value_or(QString());
    }
    default:
        return {};
    }
}

void ImportExportFieldSetupViewController::reloadWholeTable()
{
    // The reset encloses no change because the model reads everything afresh from the owner. A
    // view reset also releases its index widgets, so the pop-ups must be rebuilt afterwards.
    m_model->beginResetModel();
    m_model->endResetModel();
    reloadFieldCells();
}

void ImportExportFieldSetupViewController::reloadColumns(const QList<int>& columns, const QList<int>& rows)
{
    const int count = numberOfRows();
    // With no rows, count - 1 would be -1, and no valid index could be signalled.
    if (count == 0)
        return;
    for (int column : columns) {
        if (column < 0 || column >= columnCount)
            continue;
        // dataChanged would not refill the pop-up widgets, so the row list is ignored here and the
        // pop-up of every row is rebuilt.
        if (column == fieldColumn) {
            reloadFieldCells();
            continue;
        }
        // An empty row list means the whole column, covered by one signal that spans rows 0 to
        // count - 1.
        if (rows.isEmpty()) {
            emit m_model->dataChanged(m_model->index(0, column), m_model->index(count - 1, column));
            continue;
        }
        for (int row : rows) {
            if (row >= 0 && row < count)
                emit m_model->dataChanged(m_model->index(row, column), m_model->index(row, column));
        }
    }
}

void ImportExportFieldSetupViewController::reloadFieldCells()
{
    const QStringList order = fieldOrder();
    const bool importing = m_mode == Mode::importing;
    for (int row = 0; row < order.size(); ++row) {
        const QModelIndex index = m_model->index(row, fieldColumn);
        auto* cell = qobject_cast<SchemaFieldTableCellView*>(m_fieldsTableView->indexWidget(index));
        // Existing pop-ups are reused, and a new one is connected only when it is created, so
        // reloading never doubles the fieldChosen connection.
        if (!cell) {
            cell = new SchemaFieldTableCellView;
            connect(cell, &SchemaFieldTableCellView::itemChosen, this,
                    &ImportExportFieldSetupViewController::fieldChosen);
            m_fieldsTableView->setIndexWidget(index, cell);
        }
        QComboBox* popUp = cell->fieldsPopUpButton();
        // Signals are blocked while the list is emptied, refilled and re-selected, so none of
        // these steps reports a choice the user never made.
        const QSignalBlocker blocker(popUp);
        popUp->clear();
        auto* items = new QStandardItemModel(popUp);
        const QString& field = order.at(row);
        int selected = -1;
        for (const QString& name : m_allFields) {
            auto* item = new QStandardItem(m_titlesByField.value(name));
            item->setData(name, Qt::UserRole);
            Qt::CheckState state = Qt::Unchecked;
            // The row's own field is checked and selected, a field used by another row is partly
            // checked, and unused fields are unchecked. For example, with order [a, b] and fields
            // a, b, c, the list of row 1 shows a partly checked, b checked and c unchecked.
            if (name == field) {
                state = Qt::Checked;
                selected = items->rowCount();
            } else if (order.contains(name)) {
                state = Qt::PartiallyChecked;
            }
            item->setData(state, Qt::CheckStateRole);
            items->appendRow(item);
        }
        // When importing, an italic last entry stores an empty name. It is selected when the row's
        // entry is empty, so "Ignore Field 2" marks row 1.
        if (importing) {
            auto* item = new QStandardItem(QStringLiteral("Ignore Field %1").arg(row + 1));
            QFont font = popUp->font();
            font.setItalic(true);
            item->setFont(font);
            item->setData(QString(""), Qt::UserRole);
            if (field.isEmpty())
                selected = items->rowCount();
            items->appendRow(item);
        }
        popUp->setModel(items);
        // When no item matched, selected stays -1 and the pop-up shows no current item.
        popUp->setCurrentIndex(selected);
        cell->fitListToItems();
    }
}

int ImportExportFieldSetupViewController::rowOfCell(const SchemaFieldTableCellView* cell) const
{
    // Searches the index widgets row by row and returns -1 when the cell is not in the table.
    for (int row = 0; row < numberOfRows(); ++row) {
        if (fieldCell(row) == cell)
            return row;
    }
    return -1;
}

void ImportExportFieldSetupViewController::updateButtons()
{
    // The add, remove and reset buttons are updated only in exporting mode. Importing leaves them
    // as they are.
    if (m_mode != Mode::exporting)
        return;
    const QStringList order = fieldOrder();
    const qsizetype selectedRows = m_fieldsTableView->selectionModel()->selectedRows().size();
    // Add needs a schema field that is not yet in the order. Remove needs a selection that leaves
    // at least one row: with 3 rows, selecting 1 or 2 enables it, but selecting all 3 does not.
    // Reset needs an order that differs from the full schema order.
    m_addFieldButton->setEnabled(order.size() < m_allFields.size());
    m_removeFieldButton->setEnabled(selectedRows > 0 && selectedRows < order.size());
    m_resetFieldsButton->setEnabled(order != m_allFields);
}

} // namespace quorvel
