#include "ImportExportFieldSetupViewController.h"

#include "RowDraggingTableView.h"
#include "SchemaFieldTableCellView.h"
#include "TableRowDragging.h"
#include "TableSelection.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMimeData>
#include <QPalette>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStandardItemModel>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <set>

namespace quorvel {

namespace {

const QString kOpenQuote = QString(QChar(0x201C));
const QString kCloseQuote = QString(QChar(0x201D));

} // namespace

// The table's rows are the entries of the field order; the "field" column shows a pop-up cell widget.
class ImportExportFieldSetupViewController::FieldsModel : public QAbstractTableModel {
public:
    explicit FieldsModel(ImportExportFieldSetupViewController* owner) : QAbstractTableModel(owner), m_owner(owner) {}

    int rowCount(const QModelIndex& parent = {}) const override
    {
        return parent.isValid() ? 0 : m_owner->numberOfRows();
    }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : columnCount_; }

    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_owner->numberOfRows())
            return {};
        const int column = index.column();
        const bool preview = column == example1Column || column == example2Column;
        switch (role) {
        case Qt::DisplayRole:
            return column == fieldColumn ? QVariant() : QVariant(m_owner->cellText(index.row(), column));
        case Qt::FontRole:
            if (preview)
                return QFontDatabase::systemFont(QFontDatabase::FixedFont);
            return {};
        case Qt::ForegroundRole:
            if (preview && m_owner->fieldOrder().value(index.row()).isEmpty())
                return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
            return {};
        default:
            return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        switch (section) {
        case orderColumn:
            return tr("Column");
        case fieldColumn:
            return tr("Field");
        default:
            return m_owner->previewColumnTitle(section);
        }
    }

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid())
            return Qt::ItemIsDropEnabled;
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (m_owner->mode() == Mode::exporting)
            flags |= Qt::ItemIsDragEnabled;
        return flags;
    }

    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override { return {m_owner->fieldIndexPasteboardType}; }

    QMimeData* mimeData(const QModelIndexList& indexes) const override
    {
        std::set<int> rows;
        for (const QModelIndex& index : indexes)
            rows.insert(index.row());
        QList<QVariant> items;
        for (int row : rows) {
            std::unique_ptr<QMimeData> item(m_owner->pasteboardWriterForRow(row));
            if (!item)
                return nullptr;
            items.append(QVariant(row));
        }
        return TableRowDragging::mimeDataForItems(items, m_owner->fieldIndexPasteboardType);
    }

    bool canDropMimeData(const QMimeData* data, Qt::DropAction, int row, int, const QModelIndex& parent) const override
    {
        const auto [proposedRow, onRow] = proposal(row, parent);
        return m_owner->validateDrop(data, proposedRow, onRow);
    }

    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override
    {
        if (!canDropMimeData(data, action, row, column, parent))
            return false;
        return m_owner->acceptDrop(data, proposal(row, parent).first);
    }

    // A Qt drop position as the row it lands above, and whether it lands onto a row instead.
    std::pair<int, bool> proposal(int row, const QModelIndex& parent) const
    {
        if (row >= 0)
            return {row, false};
        if (parent.isValid())
            return {parent.row(), true};
        return {m_owner->numberOfRows(), false};
    }

    using QAbstractTableModel::beginInsertRows;
    using QAbstractTableModel::beginMoveRows;
    using QAbstractTableModel::beginRemoveRows;
    using QAbstractTableModel::beginResetModel;
    using QAbstractTableModel::endInsertRows;
    using QAbstractTableModel::endMoveRows;
    using QAbstractTableModel::endRemoveRows;
    using QAbstractTableModel::endResetModel;

private:
    static constexpr int columnCount_ = ImportExportFieldSetupViewController::columnCount;
    ImportExportFieldSetupViewController* m_owner;
};

QString ImportExportFieldSetupViewController::columnIdentifier(int column)
{
    switch (column) {
    case orderColumn:
        return QStringLiteral("order");
    case fieldColumn:
        return QStringLiteral("field");
    case example1Column:
        return QStringLiteral("example1");
    case example2Column:
        return QStringLiteral("example2");
    default:
        return {};
    }
}

ImportExportFieldSetupViewController::ImportExportFieldSetupViewController(QWidget* parent)
    : QWidget(parent), m_fieldsTableView(new RowDraggingTableView(this)), m_model(new FieldsModel(this)),
      m_importHasHeaderRowCheckboxButton(new QCheckBox(this)), m_addRemoveContainerView(new QWidget(this)),
      m_addFieldButton(new QPushButton(QStringLiteral("+"), m_addRemoveContainerView)),
      m_removeFieldButton(new QPushButton(QString(QChar(0x2212)), m_addRemoveContainerView)),
      m_resetFieldsButton(new QPushButton(tr("Reset"), m_addRemoveContainerView)),
      m_accessoryContainerView(new QWidget(this)), m_submitButton(new QPushButton(tr("OK"), this)),
      m_cancelButton(new QPushButton(tr("Cancel"), this)),
      m_configuration(std::make_unique<DefaultBasicConfiguration>())
{
    setWindowTitle(tr("Field Set-up"));
    m_fieldsTableView->setModel(m_model);
    m_fieldsTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fieldsTableView->verticalHeader()->hide();
    m_fieldsTableView->horizontalHeader()->setStretchLastSection(true);
    m_fieldsTableView->setColumnWidth(orderColumn, 60);
    m_fieldsTableView->setColumnWidth(fieldColumn, 220);
    m_fieldsTableView->setColumnWidth(example1Column, 180);
    m_fieldsTableView->setMinimumSize(680, 280);
    m_fieldsTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Drags of rows carry their indexes under the sheet's own type (viewDidLoad's registration).
    m_fieldsTableView->setRowPasteboardType(fieldIndexPasteboardType);
    m_fieldsTableView->setDragDropMode(QAbstractItemView::DragDrop);
    m_fieldsTableView->setDragDropOverwriteMode(false);
    m_fieldsTableView->setDropIndicatorShown(true);
    m_fieldsTableView->setDefaultDropAction(Qt::MoveAction);

    for (QPushButton* button :
         {m_addFieldButton, m_removeFieldButton, m_resetFieldsButton, m_submitButton, m_cancelButton})
        button->setAutoDefault(false);
    m_submitButton->setDefault(true);

    auto* addRemoveLayout = new QHBoxLayout(m_addRemoveContainerView);
    addRemoveLayout->setContentsMargins(0, 0, 0, 0);
    addRemoveLayout->addWidget(m_addFieldButton);
    addRemoveLayout->addWidget(m_removeFieldButton);
    addRemoveLayout->addWidget(m_resetFieldsButton);
    addRemoveLayout->addStretch();

    auto* accessoryLayout = new QVBoxLayout(m_accessoryContainerView);
    accessoryLayout->setContentsMargins(0, 0, 0, 0);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_submitButton);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_fieldsTableView, 1);
    layout->addWidget(m_addRemoveContainerView);
    layout->addWidget(m_importHasHeaderRowCheckboxButton);
    layout->addWidget(m_accessoryContainerView);
    layout->addLayout(buttons);

    connect(m_addFieldButton, &QPushButton::clicked, this, &ImportExportFieldSetupViewController::addField);
    connect(m_removeFieldButton, &QPushButton::clicked, this,
            &ImportExportFieldSetupViewController::removeSelectedFields);
    connect(m_resetFieldsButton, &QPushButton::clicked, this, &ImportExportFieldSetupViewController::resetFields);
    connect(m_importHasHeaderRowCheckboxButton, &QCheckBox::clicked, this,
            &ImportExportFieldSetupViewController::setIncludesHeaderRow);
    connect(m_submitButton, &QPushButton::clicked, this, &ImportExportFieldSetupViewController::submit);
    connect(m_cancelButton, &QPushButton::clicked, this, &ImportExportFieldSetupViewController::cancel);
    connect(m_fieldsTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateButtons(); });

    auto* undoAction = new QAction(this);
    undoAction->setShortcut(QKeySequence::Undo);
    connect(undoAction, &QAction::triggered, this, [this] {
        if (m_undoManager.canUndo())
            m_undoManager.undo();
    });
    auto* redoAction = new QAction(this);
    redoAction->setShortcut(QKeySequence::Redo);
    connect(redoAction, &QAction::triggered, this, [this] {
        if (m_undoManager.canRedo())
            m_undoManager.redo();
    });
    addAction(undoAction);
    addAction(redoAction);
}

ImportExportFieldSetupViewController::~ImportExportFieldSetupViewController()
{
    // The accessory belongs to its broker, which outlives the sheet.
    if (m_accessoryViewController)
        m_accessoryViewController->setParent(nullptr);
    m_undoManager.removeAllActions();
}

void ImportExportFieldSetupViewController::setAccessoryViewController(QWidget* accessory)
{
    if (m_accessoryViewController && m_accessoryViewController != accessory) {
        m_accessoryViewController->hide();
        m_accessoryViewController->setParent(nullptr);
    }
    for (QWidget* child : m_accessoryContainerView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != accessory)
            child->setParent(nullptr);
    }
    m_accessoryViewController = accessory;
    if (accessory) {
        accessory->setParent(m_accessoryContainerView);
        m_accessoryContainerView->layout()->addWidget(accessory);
        accessory->show();
    }
}

void ImportExportFieldSetupViewController::setConfiguration(const ImportExportConfiguration& configuration)
{
    const bool changed = !configuration.isEqual(*m_configuration);
    m_configuration = configuration.clone();
    if (changed)
        emit configurationChanged(*m_configuration);
}

void ImportExportFieldSetupViewController::configure(const ImportExportConfiguration& configuration, Mode mode,
                                                     const QStringList& allFields,
                                                     const QMap<QString, QString>& titlesByField, int totalRows,
                                                     SampleStringValueProvider sampleStringValueProvider)
{
    m_configuration = configuration.clone();
    m_mode = mode;
    applyMode();
    m_allFields = allFields;
    m_titlesByField = titlesByField;
    m_totalRows = std::max(0, totalRows);
    m_sampleStringValueProvider = std::move(sampleStringValueProvider);
    updateHeaderRowCheckbox();
    reloadWholeTable();
    updateButtons();
}

void ImportExportFieldSetupViewController::applyMode()
{
    const bool exporting = m_mode == Mode::exporting;
    m_fieldsTableView->setSelectionMode(exporting ? QAbstractItemView::ExtendedSelection
                                                  : QAbstractItemView::SingleSelection);
    m_addRemoveContainerView->setHidden(!exporting);
}

void ImportExportFieldSetupViewController::updateHeaderRowCheckbox()
{
    const bool exporting = m_mode == Mode::exporting;
    const bool importing = m_mode == Mode::importing;
    const bool header = m_configuration->includesHeaderRow;
    if (m_totalRows <= 0) {
        m_sampleIndex1.reset();
        m_sampleIndex2.reset();
    } else if (m_totalRows == 1) {
        m_sampleIndex1 = 0;
        m_sampleIndex2.reset();
    } else {
        m_sampleIndex1 = importing && header ? 1 : 0;
        if (!m_sampleIndex2) {
            const int low = std::min(m_totalRows - 1, *m_sampleIndex1 + 1);
            m_sampleIndex2 = QRandomGenerator::system()->bounded(low, m_totalRows);
        }
    }
    m_model->headerDataChanged(Qt::Horizontal, example1Column, example2Column);
    reloadColumns({example1Column, example2Column});

    m_importHasHeaderRowCheckboxButton->setHidden(exporting);
    if (importing) {
        m_importHasHeaderRowCheckboxButton->setChecked(header);
        const int dataRows = std::max(0, m_totalRows - (header ? 1 : 0));
        m_importHasHeaderRowCheckboxButton->setText(QStringLiteral("File includes header row (%1 data rows, %2 fields)")
                                                        .arg(dataRows)
                                                        .arg(m_configuration->fieldOrder.size()));
    }
}

QString ImportExportFieldSetupViewController::previewColumnTitle(int column) const
{
    const std::optional<int>& index = column == example1Column ? m_sampleIndex1 : m_sampleIndex2;
    if (!index || (column != example1Column && column != example2Column))
        return {};
    int line = *index + 1;
    if (m_mode == Mode::exporting && m_configuration->includesHeaderRow)
        ++line;
    return QStringLiteral("Preview (Row %1)").arg(line);
}

void ImportExportFieldSetupViewController::configurationDidChange(const ImportExportConfiguration& configuration)
{
    const std::unique_ptr<ImportExportConfiguration> previous = m_configuration->clone();
    setConfiguration(configuration);
    if (configuration.fieldOrder == previous->fieldOrder) {
        if (!configuration.isEqual(*previous))
            reloadColumns({example1Column, example2Column});
        return;
    }
    reloadWholeTable();
    updateButtons();
}

int ImportExportFieldSetupViewController::numberOfRows() const
{
    return static_cast<int>(m_configuration->fieldOrder.size());
}

SchemaFieldTableCellView* ImportExportFieldSetupViewController::fieldCell(int row) const
{
    return qobject_cast<SchemaFieldTableCellView*>(m_fieldsTableView->indexWidget(m_model->index(row, fieldColumn)));
}

QString ImportExportFieldSetupViewController::cellText(int row, int column) const
{
    const QStringList order = fieldOrder();
    if (row < 0 || row >= order.size())
        return {};
    switch (column) {
    case orderColumn:
        return QStringLiteral("%1.").arg(row + 1);
    case example1Column:
    case example2Column: {
        const std::optional<int>& index = column == example1Column ? m_sampleIndex1 : m_sampleIndex2;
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
    m_model->beginResetModel();
    m_model->endResetModel();
    reloadFieldCells();
}

void ImportExportFieldSetupViewController::reloadColumns(const QList<int>& columns, const QList<int>& rows)
{
    const int count = numberOfRows();
    if (count == 0)
        return;
    for (int column : columns) {
        if (column < 0 || column >= columnCount)
            continue;
        if (column == fieldColumn) {
            reloadFieldCells();
            continue;
        }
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
        if (!cell) {
            cell = new SchemaFieldTableCellView;
            connect(cell, &SchemaFieldTableCellView::itemChosen, this,
                    &ImportExportFieldSetupViewController::fieldChosen);
            m_fieldsTableView->setIndexWidget(index, cell);
        }
        QComboBox* popUp = cell->fieldsPopUpButton();
        const QSignalBlocker blocker(popUp);
        popUp->clear();
        auto* items = new QStandardItemModel(popUp);
        const QString& field = order.at(row);
        int selected = -1;
        for (const QString& name : m_allFields) {
            auto* item = new QStandardItem(m_titlesByField.value(name));
            item->setData(name, Qt::UserRole);
            Qt::CheckState state = Qt::Unchecked;
            if (name == field) {
                state = Qt::Checked;
                selected = items->rowCount();
            } else if (order.contains(name)) {
                state = Qt::PartiallyChecked;
            }
            item->setData(state, Qt::CheckStateRole);
            items->appendRow(item);
        }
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
        popUp->setCurrentIndex(selected);
    }
}

void ImportExportFieldSetupViewController::updateButtons()
{
    if (m_mode != Mode::exporting)
        return;
    const QStringList order = fieldOrder();
    const qsizetype selectedRows = m_fieldsTableView->selectionModel()->selectedRows().size();
    m_addFieldButton->setEnabled(order.size() < m_allFields.size());
    m_removeFieldButton->setEnabled(selectedRows > 0 && selectedRows < order.size());
    m_resetFieldsButton->setEnabled(order != m_allFields);
}

int ImportExportFieldSetupViewController::rowOfCell(const SchemaFieldTableCellView* cell) const
{
    for (int row = 0; row < numberOfRows(); ++row) {
        if (fieldCell(row) == cell)
            return row;
    }
    return -1;
}

QString ImportExportFieldSetupViewController::titleOrQuestionMark(const QString& field) const
{
    const auto found = m_titlesByField.constFind(field);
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

    m_undoManager.registerUndo(this, [this, row, old] { changeField(row, old); });
    setActionName(field.isEmpty()
                      ? QStringLiteral("Change to Ignore Field")
                      : QStringLiteral("Change to ") + kOpenQuote + titleOrQuestionMark(field) + kCloseQuote);
}

void ImportExportFieldSetupViewController::insertField(const QString& field, int index)
{
    QStringList order = fieldOrder();
    index = std::clamp(index, 0, static_cast<int>(order.size()));
    order.insert(index, field);
    m_model->beginInsertRows({}, index, index);
    storeFieldOrder(order);
    m_model->endInsertRows();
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
    m_undoManager.registerUndo(this, [this, from, to] { moveField(to, from); });
}

QList<int> ImportExportFieldSetupViewController::selectedRows() const
{
    QList<int> selected;
    for (const QModelIndex& index : m_fieldsTableView->selectionModel()->selectedRows())
        selected.append(index.row());
    std::sort(selected.begin(), selected.end());
    return selected;
}

void ImportExportFieldSetupViewController::addField()
{
    if (m_mode != Mode::exporting)
        return;
    const QStringList order = fieldOrder();
    const auto missing = std::find_if(m_allFields.begin(), m_allFields.end(),
                                      [&order](const QString& name) { return !order.contains(name); });
    if (missing == m_allFields.end())
        return;
    const QString field = *missing;
    const QList<int> selected = selectedRows();
    insertField(field, selected.isEmpty() ? static_cast<int>(order.size()) : selected.last() + 1);
    setActionName(QStringLiteral("Add ") + kOpenQuote + titleOrQuestionMark(field) + kCloseQuote);
}

void ImportExportFieldSetupViewController::removeSelectedFields()
{
    if (m_mode != Mode::exporting)
        return;
    const QList<int> selected = selectedRows();
    if (selected.isEmpty())
        return;
    const QStringList order = fieldOrder();
    const QString onlyField = selected.size() == 1 ? order.value(selected.first()) : QString();
    const QString name = selected.size() == 1 && m_titlesByField.contains(onlyField)
                             ? QStringLiteral("Remove ") + kOpenQuote + m_titlesByField.value(onlyField) + kCloseQuote
                             : QStringLiteral("Remove %1 Fields").arg(selected.size());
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
    replaceFieldOrder(m_allFields);
    setActionName(QStringLiteral("Reset Field Order"));
}

void ImportExportFieldSetupViewController::setIncludesHeaderRow(bool on)
{
    std::unique_ptr<ImportExportConfiguration> changed = m_configuration->clone();
    changed->includesHeaderRow = on;
    setConfiguration(*changed);
    updateHeaderRowCheckbox();
}

void ImportExportFieldSetupViewController::submit()
{
    emit completed(true);
}

void ImportExportFieldSetupViewController::cancel()
{
    emit completed(false);
}

QMimeData* ImportExportFieldSetupViewController::pasteboardWriterForRow(int row) const
{
    if (m_mode != Mode::exporting || row < 0 || row >= numberOfRows())
        return nullptr;
    return TableRowDragging::mimeDataForRows({row}, fieldIndexPasteboardType);
}

bool ImportExportFieldSetupViewController::validateDrop(const QMimeData* data, int proposedRow, bool onRow) const
{
    if (m_mode != Mode::exporting)
        return false;
    return TableRowDragging::validateRowMoveDrop(
        data, proposedRow, onRow ? TableRowDragging::DropOperation::on : TableRowDragging::DropOperation::above,
        fieldIndexPasteboardType);
}

bool ImportExportFieldSetupViewController::acceptDrop(const QMimeData* data, int row)
{
    if (!data)
        return false;
    const QList<int> dragged = TableRowDragging::draggedRowIndexes(data, fieldIndexPasteboardType);
    int shift = 0;
    int placed = 0;
    int previousSource = INT_MAX;
    int previousDestination = INT_MAX;
    QList<int> destinations;
    for (int index : dragged) {
        if (previousDestination < index) {
            ++shift;
            ++placed;
        }
        if (previousSource < index) {
            --shift;
            --placed;
        }
        const int source = index + shift;
        const int destination = index < row ? row - 1 + placed : row + placed;
        moveField(source, destination);
        previousSource = source;
        previousDestination = destination;
        ++placed;
        destinations.append(destination);
    }
    if (!destinations.isEmpty()) {
        const int first = *std::min_element(destinations.begin(), destinations.end());
        const QString field = fieldOrder().value(first);
        if (destinations.size() == 1 && m_titlesByField.contains(field))
            setActionName(QStringLiteral("Move ") + kOpenQuote + m_titlesByField.value(field) + kCloseQuote);
        else
            setActionName(QStringLiteral("Move %1 Fields").arg(destinations.size()));
    }
    return true;
}

} // namespace quorvel
