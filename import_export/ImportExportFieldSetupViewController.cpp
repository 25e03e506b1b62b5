/*
 * Builds the field set-up sheet's widgets and table, switches them between importing and
 * exporting, and keeps the stored configuration and sample rows in step. The constructor sets up
 * the table, the layout, the signal wiring and the undo shortcuts, in that order. configure() then
 * loads a configuration, mode, field list and row count and refreshes everything. Each later
 * change goes through setConfiguration(), which always stores a fresh clone. The header-row
 * setting decides which file rows serve as previews, and the preview column titles are worked out
 * from those sample indexes.
 */
#include "ImportExportFieldSetupViewController.h"

#include "ImportExportFieldSetupViewControllerFieldsModel.h"
#include "RowDraggingTableView.h"
#include "TableColumnFitter.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

// The identifiers follow the Column enum; any other number, columnCount included, gives an empty
// string.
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

// Every child widget is parented to the sheet or to its add-remove container, so Qt deletes them
// with it. The configuration stays the placeholder until configure() replaces it.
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
    // The order matters: connectControls() uses the table's selection model, which exists only
    // after setUpTable() has given the table its model.
    setUpTable();
    layOutControls();
    connectControls();
    addUndoShortcuts();
}

ImportExportFieldSetupViewController::~ImportExportFieldSetupViewController()
{
    // A sheet destroyed while shown hides its table with it, and the table would ask this (by then partly
    // destroyed) controller for its cells.
    m_fieldsTableView->setModel(nullptr);
    // The accessory belongs to its broker, which outlives the sheet.
    if (m_accessoryViewController)
        m_accessoryViewController->setParent(nullptr);
    // The registered undo steps are lambdas that call back into this controller, so they are
    // dropped before it is gone.
    m_undoManager.removeAllActions();
}

void ImportExportFieldSetupViewController::setUpTable()
{
    m_fieldsTableView->setModel(m_model);
    // Whole-row selection lets selectedRows() read the selected rows straight from the selection
    // model.
    m_fieldsTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fieldsTableView->verticalHeader()->hide();
    // The column numbers and the field pop-ups show whole; the sample values give way.
    TableColumnFitter::install(m_fieldsTableView, {example1Column, example2Column});
    m_fieldsTableView->setMinimumSize(680, 280);
    // Cells are never edited in place; fields change through the field cells' pop-ups instead.
    m_fieldsTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Drags of rows carry their indexes under the sheet's own type (viewDidLoad's registration).
    m_fieldsTableView->setRowPasteboardType(fieldIndexPasteboardType);
    m_fieldsTableView->setDragDropMode(QAbstractItemView::DragDrop);
    // Drops land between rows rather than replacing the row under them, and the default action
    // moves the row.
    m_fieldsTableView->setDragDropOverwriteMode(false);
    m_fieldsTableView->setDropIndicatorShown(true);
    m_fieldsTableView->setDefaultDropAction(Qt::MoveAction);
}

void ImportExportFieldSetupViewController::layOutControls()
{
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
    // Stretch factor 1 gives the table all the extra height, while the rows below keep their
    // natural size.
    layout->addWidget(m_fieldsTableView, 1);
    layout->addWidget(m_addRemoveContainerView);
    layout->addWidget(m_importHasHeaderRowCheckboxButton);
    // The accessory container stays empty until setAccessoryViewController() puts a widget in it.
    layout->addWidget(m_accessoryContainerView);
    layout->addLayout(buttons);
}

void ImportExportFieldSetupViewController::connectControls()
{
    using Self = ImportExportFieldSetupViewController;
    connect(m_addFieldButton, &QPushButton::clicked, this, &Self::addField);
    connect(m_removeFieldButton, &QPushButton::clicked, this, &Self::removeSelectedFields);
    connect(m_resetFieldsButton, &QPushButton::clicked, this, &Self::resetFields);
    // clicked rather than toggled: setChecked() in updateHeaderRowCheckbox() does not emit
    // clicked, so it cannot loop back into setIncludesHeaderRow().
    connect(m_importHasHeaderRowCheckboxButton, &QCheckBox::clicked, this, &Self::setIncludesHeaderRow);
    connect(m_submitButton, &QPushButton::clicked, this, &Self::submit);
    connect(m_cancelButton, &QPushButton::clicked, this, &Self::cancel);
    connect(m_fieldsTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, &Self::updateButtons);
}

void ImportExportFieldSetupViewController::addUndoShortcuts()
{
    // Both actions are children of the sheet and added to it, so the standard Undo and Redo
    // shortcuts apply within its window.
    auto* undoAction = new QAction(this);
    undoAction->setShortcut(QKeySequence::Undo);
    connect(undoAction, &QAction::triggered, this, &ImportExportFieldSetupViewController::undo);
    auto* redoAction = new QAction(this);
    redoAction->setShortcut(QKeySequence::Redo);
    connect(redoAction, &QAction::triggered, this, &ImportExportFieldSetupViewController::redo);
    addAction(undoAction);
    addAction(redoAction);
}

void ImportExportFieldSetupViewController::undo()
{
    // The checks make the shortcuts do nothing when there is no step to undo or redo.
    if (m_undoManager.canUndo())
        m_undoManager.undo();
}

void ImportExportFieldSetupViewController::redo()
{
    if (m_undoManager.canRedo())
        m_undoManager.redo();
}

void ImportExportFieldSetupViewController::setAccessoryViewController(QWidget* accessory)
{
    // A different accessory that is already shown is hidden and unparented. Passing the same
    // widget again keeps it where it is.
    if (m_accessoryViewController && m_accessoryViewController != accessory) {
        m_accessoryViewController->hide();
        m_accessoryViewController->setParent(nullptr);
    }
    // Any other direct child of the container is unparented as well, so the new accessory becomes
    // its only child.
    for (QWidget* child : m_accessoryContainerView->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child != accessory)
            child->setParent(nullptr);
    }
    m_accessoryViewController = accessory;
    // A null accessory leaves the container empty.
    if (accessory) {
        accessory->setParent(m_accessoryContainerView);
        m_accessoryContainerView->layout()->addWidget(accessory);
        accessory->show();
    }
}

void ImportExportFieldSetupViewController::setConfiguration(const ImportExportConfiguration& configuration)
{
    // Equality is checked against the old value before it is replaced, and the replacement happens
    // even when the two are equal.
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
    // Unlike setConfiguration(), this stores the value without emitting configurationChanged().
    m_configuration = configuration.clone();
    m_mode = mode;
    applyMode();
    m_allFields = allFields;
    m_titlesByField = titlesByField;
    // A negative row count is taken as 0, which leaves both sample indexes empty.
    m_totalRows = std::max(0, totalRows);
    m_sampleStringValueProvider = std::move(sampleStringValueProvider);
    // The sample rows are chosen before the whole table reloads, so that reload already sees the
    // sample indexes.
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
    // With no rows there is nothing to preview. With one row, that row is the only sample.
    if (m_totalRows <= 0) {
        m_sampleIndex1.reset();
        m_sampleIndex2.reset();
    } else if (m_totalRows == 1) {
        m_sampleIndex1 = 0;
        m_sampleIndex2.reset();
    } else {
        // When importing a file with a header row, row 0 holds the titles, so the first sample is
        // row 1; in every other case it is row 0.
        m_sampleIndex1 = importing && header ? 1 : 0;
        // The second sample is drawn only once and kept across header toggles.
        if (!m_sampleIndex2) {
            // bounded(low, high) gives low ≤ n < high. For 10 rows with first sample 1, low is 2,
            // so the second sample is one of rows 2 to 9. For 2 rows with first sample 1, low is
            // min(1, 2) = 1, so the only choice is 1, the same row as the first sample.
            const int low = std::min(m_totalRows - 1, *m_sampleIndex1 + 1);
            m_sampleIndex2 = QRandomGenerator::system()->bounded(low, m_totalRows);
        }
    }
    // The preview headers are announced as changed, so the view asks again for the titles that
    // previewColumnTitle() gives.
    m_model->headerDataChanged(Qt::Horizontal, example1Column, example2Column);
    reloadColumns({example1Column, example2Column});

    // When exporting, the checkbox is hidden and the header setting comes only from the
    // configuration.
    m_importHasHeaderRowCheckboxButton->setHidden(exporting);
    if (importing) {
        m_importHasHeaderRowCheckboxButton->setChecked(header);
        // Example: 10 file rows with a header row give 9 data rows. The field count is the length
        // of the field order, which has one entry per file column when importing.
        const int dataRows = std::max(0, m_totalRows - (header ? 1 : 0));
        m_importHasHeaderRowCheckboxButton->setText(QStringLiteral("File includes header row (%1 data rows, %2 fields)")
                                                        .arg(dataRows)
                                                        .arg(m_configuration->fieldOrder.size()));
    }
}

QString ImportExportFieldSetupViewController::previewColumnTitle(int column) const
{
    // Every column other than example1 reads the second index; the check below then returns
    // nothing for columns that are neither preview column.
    const std::optional<int>& index = column == example1Column ? m_sampleIndex1 : m_sampleIndex2;
    if (!index || (column != example1Column && column != example2Column))
        return {};
    // Titles count from 1. When exporting with a header row, the written file gains a title line
    // first, so sample 0 shows as Row 2. When importing, the index already counts the header line,
    // so sample 1 also shows as Row 2.
    int line = *index + 1;
    if (m_mode == Mode::exporting && m_configuration->includesHeaderRow)
        ++line;
    return QStringLiteral("Preview (Row %1)").arg(line);
}

void ImportExportFieldSetupViewController::configurationDidChange(const ImportExportConfiguration& configuration)
{
    // The old value is cloned before setConfiguration() replaces it, for the comparisons below.
    const std::unique_ptr<ImportExportConfiguration> previous = m_configuration->clone();
    setConfiguration(configuration);
    // If the field order is unchanged, only the two preview columns reload, and only when
    // something else differs. A changed order reloads the whole table and the buttons.
    if (configuration.fieldOrder == previous->fieldOrder) {
        if (!configuration.isEqual(*previous))
            reloadColumns({example1Column, example2Column});
        return;
    }
    reloadWholeTable();
    updateButtons();
}

void ImportExportFieldSetupViewController::setIncludesHeaderRow(bool on)
{
    std::unique_ptr<ImportExportConfiguration> changed = m_configuration->clone();
    changed->includesHeaderRow = on;
    setConfiguration(*changed);
    // The refresh moves the first sample between row 0 and row 1 and updates the data-row count in
    // the checkbox text.
    updateHeaderRowCheckbox();
}

void ImportExportFieldSetupViewController::submit()
{
    // Each edit has already been stored, so closing the sheet is left to whoever listens to
    // completed().
    emit completed(true);
}

void ImportExportFieldSetupViewController::cancel()
{
    emit completed(false);
}

} // namespace quorvel
