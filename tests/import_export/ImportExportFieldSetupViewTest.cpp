/*
 * Tests the field-setup sheet, which edits a configuration's field order as a table. Each row
 * holds an order number, a field pop-up and up to two preview samples. The fixture configures the
 * sheet with a sample callback and records every `configurationChanged` it emits. Clicks and
 * pop-up choices then go through the sheet's own buttons, model and undo manager. The tests check
 * the resulting order and the undo action names, as well as the preview titles, the header-row
 * checkbox, button enablement, drag-and-drop rules and reloads from the broker side. They also
 * check that the sheet lays out its text without cutting it and can be destroyed while shown.
 */
#include "ImportExportFieldSetupViewController.h"
#include "ColumnRenderCheck.h"
#include "RowDraggingTableView.h"
#include "SchemaFieldTableCellView.h"
#include "TableRowDragging.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel {
namespace {

using Controller = ImportExportFieldSetupViewController;
using Mode = Controller::Mode;

// Schema order for the sheet. The titles in `kTitles` are what undo action names and pop-ups
// display.
const QStringList kFields{"A", "B", "C", "D"};
const QMap<QString, QString> kTitles{{"A", "Alpha"}, {"B", "Bravo"}, {"C", "Charlie"}, {"D", "Delta"}};

class FieldSetup : public ::testing::Test {
protected:
    // The signal is connected after `configure`, so `reported` holds only the changes made
    // afterwards. The sample callback returns "r<sampleRow>c<tableRow>", with no value for table
    // row 3.
    void configure(Mode mode, QStringList order, int totalRows, bool header = true)
    {
        Controller::DefaultBasicConfiguration configuration;
        configuration.fieldOrder = std::move(order);
        configuration.includesHeaderRow = header;
        sheet.configure(configuration, mode, kFields, kTitles, totalRows,
                        [](int sampleRow, int tableRow) -> std::optional<QString> {
                            if (tableRow == 3)
                                return std::nullopt;
                            return QStringLiteral("r%1c%2").arg(sampleRow).arg(tableRow);
                        });
        QObject::connect(&sheet, &Controller::configurationChanged,
                         [this](const ImportExportConfiguration& changed) { reported.push_back(changed.fieldOrder); });
    }
    QStringList order() const { return sheet.configuration().fieldOrder; }
    QString header(int column) const
    {
        return sheet.fieldsTableView()->model()->headerData(column, Qt::Horizontal).toString();
    }
    // Setting the index alone emits no `activated`, so the signal is emitted by hand to act like a
    // user's choice.
    void choose(int row, int item)
    {
        SchemaFieldTableCellView* cell = sheet.fieldCell(row);
        ASSERT_NE(cell, nullptr);
        cell->fieldsPopUpButton()->setCurrentIndex(item);
        emit cell->fieldsPopUpButton()->activated(item);
        QCoreApplication::processEvents(); // one user action per event-loop turn, one undo step each
    }
    // Selects whole rows, replacing any earlier selection.
    void select(std::initializer_list<int> rows)
    {
        auto* selection = sheet.fieldsTableView()->selectionModel();
        selection->clearSelection();
        for (int row : rows)
            selection->select(sheet.fieldsTableView()->model()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Sorted, so the comparisons do not depend on the order the selection model reports rows in.
    QList<int> selectedRows() const
    {
        QList<int> rows;
        for (const QModelIndex& index : sheet.fieldsTableView()->selectionModel()->selectedRows())
            rows.append(index.row());
        std::sort(rows.begin(), rows.end());
        return rows;
    }

    Controller sheet;
    std::vector<QStringList> reported;
};

TEST_F(FieldSetup, PreviewTitlesAndHeaderCheckboxFollowTheSampleRows)
{
    // One row in total with a header flag. The first preview falls back to row 0, the second has
    // nothing to show, and the checkbox counts 1 − 1 = 0 data rows and the 2 entries of the order
    // as fields.
    configure(Mode::importing, {"A", ""}, 1);
    EXPECT_EQ(header(Controller::example1Column), "Preview (Row 1)");
    EXPECT_EQ(header(Controller::example2Column), "");
    EXPECT_EQ(sheet.importHasHeaderRowCheckboxButton()->text(), "File includes header row (0 data rows, 2 fields)");
    EXPECT_EQ(sheet.cellText(1, Controller::example1Column), "r0c1");
    EXPECT_EQ(sheet.cellText(1, Controller::example2Column), "");
}

TEST_F(FieldSetup, TitlesNumbersAndFieldPopUpsShowWholeBesideTheSamples)
{
    configure(Mode::importing, {"A", "B", "C", "D"}, 5);
    sheet.show();
    // The column numbers and every title whole; the samples may give way.
    auto faults = test::textsCutInColumns(sheet.fieldsTableView(), sheet.fieldsTableView()->horizontalHeader(),
                                          {Controller::orderColumn}, QStringLiteral("field-setup"));
    // Controls are checked on a grabbed image, so a pop-up or button whose text does not fit is
    // reported alongside the cut column texts.
    const QImage picture = test::grabWindow(&sheet);
    for (const std::string& fault : test::controlsNotShowingTheirText(picture, sheet.fieldsTableView()))
        faults.push_back(fault);
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
}

TEST(FieldSetupSheet, ASheetDestroyedWhileShownAsksForNoCells)
{
    // As when its window closes with the sheet open.
    auto sheet = std::make_unique<Controller>();
    Controller::DefaultBasicConfiguration configuration;
    configuration.fieldOrder = {"A", "B"};
    // Enough rows and a sample callback that the shown table asks for cells, which it must stop
    // doing once destruction begins.
    sheet->configure(configuration, Mode::importing, kFields, kTitles, 3,
                     [](int, int) -> std::optional<QString> { return QStringLiteral("sample"); });
    sheet->show();
    QCoreApplication::processEvents();
    sheet.reset(); // the sanitizers catch a call into the half-destroyed sheet
    SUCCEED();
}

TEST_F(FieldSetup, NothingToPreviewLeavesTitlesAndCellsEmpty)
{
    // With no rows there is nothing to preview. In this exporting setup the header checkbox is
    // hidden.
    configure(Mode::exporting, {"A", "B"}, 0);
    EXPECT_EQ(header(Controller::example1Column), "");
    EXPECT_EQ(header(Controller::example2Column), "");
    EXPECT_EQ(sheet.cellText(0, Controller::example1Column), "");
    EXPECT_TRUE(sheet.importHasHeaderRowCheckboxButton()->isHidden());
}

TEST_F(FieldSetup, WithAHeaderRowTheFirstPreviewIsLineTwoInBothDirections)
{
    for (Mode mode : {Mode::importing, Mode::exporting}) {
        Controller other;
        Controller::DefaultBasicConfiguration configuration;
        configuration.fieldOrder = {"A"};
        // A null sample callback is accepted. With five rows and the header, the first preview
        // skips to row index 1, shown as "Row 2".
        other.configure(configuration, mode, kFields, kTitles, 5, nullptr);
        EXPECT_EQ(other.fieldsTableView()->model()->headerData(Controller::example1Column, Qt::Horizontal).toString(),
                  "Preview (Row 2)");
        // The second sample is chosen within the rows 2…4 for importing, or 1…4 for exporting, and
        // always below 5.
        const int second = *other.sampleIndex2();
        EXPECT_GE(second, mode == Mode::importing ? 2 : 1);
        EXPECT_LE(second, 4);
    }
}

TEST_F(FieldSetup, TheHeaderCheckboxReportsTheFlagAndRechoosesTheFirstSample)
{
    // Four rows and no header, so the first sample starts at row 0.
    configure(Mode::importing, {"A", "B"}, 4, false);
    EXPECT_EQ(sheet.sampleIndex1(), 0);
    const auto second = sheet.sampleIndex2();
    // Turning the header on emits one report and moves the first sample to row 1. The checkbox
    // then shows 4 − 1 = 3 data rows.
    QTest::mouseClick(sheet.importHasHeaderRowCheckboxButton(), Qt::LeftButton);
    EXPECT_TRUE(sheet.configuration().includesHeaderRow);
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(sheet.sampleIndex1(), 1);
    EXPECT_EQ(sheet.sampleIndex2(), second); // drawn once
    EXPECT_EQ(sheet.importHasHeaderRowCheckboxButton()->text(), "File includes header row (3 data rows, 2 fields)");
}

TEST_F(FieldSetup, ChoosingAFieldSwapsWithItsHolderButIgnoringNeverSwaps)
{
    configure(Mode::importing, {"A", "B", "C"}, 3);
    // The import pop-up lists every field, then the ignore item.
    QComboBox* popUp = sheet.fieldCell(1)->fieldsPopUpButton();
    ASSERT_EQ(popUp->count(), 5);
    EXPECT_EQ(popUp->itemText(4), "Ignore Field 2");
    EXPECT_EQ(popUp->currentIndex(), 1);
    // A field held by another row shows partially checked, and an unused field shows unchecked.
    EXPECT_EQ(popUp->itemData(0, Qt::CheckStateRole).toInt(), Qt::PartiallyChecked);
    EXPECT_EQ(popUp->itemData(3, Qt::CheckStateRole).toInt(), Qt::Unchecked);

    // Row 0 takes C, and row 2, which held C, receives row 0's old A. Choosing the ignore item
    // blanks the row without any swap.
    choose(0, 2); // Charlie, held by row 2
    EXPECT_EQ(order(), (QStringList{"C", "B", "A"}));
    EXPECT_EQ(sheet.undoManager().undoActionName(), QString("Change to \u201CCharlie\u201D"));
    choose(0, 4); // ignore
    choose(1, 4);
    EXPECT_EQ(order(), (QStringList{"", "", "A"}));
    EXPECT_EQ(sheet.undoManager().undoActionName(), "Change to Ignore Field");
    EXPECT_EQ(reported.size(), 3u);

    // Three choices made three undo steps, so three undos restore the first order and one redo
    // re-applies the swap.
    sheet.undoManager().undo();
    sheet.undoManager().undo();
    sheet.undoManager().undo();
    EXPECT_EQ(order(), (QStringList{"A", "B", "C"}));
    sheet.undoManager().redo();
    EXPECT_EQ(order(), (QStringList{"C", "B", "A"}));
}

TEST_F(FieldSetup, ButtonsFollowTheOrderAndTheSelection)
{
    configure(Mode::exporting, {"A", "B", "C", "D"}, 2);
    EXPECT_FALSE(sheet.addRemoveContainerView()->isHidden());
    // Add needs a field missing from the order. Reset needs an order that differs from the
    // schema's. Remove needs a selection that leaves at least one row.
    EXPECT_FALSE(sheet.addFieldButton()->isEnabled());    // every field is in
    EXPECT_FALSE(sheet.resetFieldsButton()->isEnabled()); // schema order
    EXPECT_FALSE(sheet.removeFieldButton()->isEnabled()); // nothing selected
    select({0, 1, 2, 3});
    EXPECT_FALSE(sheet.removeFieldButton()->isEnabled()); // the last field cannot go
    select({1});
    EXPECT_TRUE(sheet.removeFieldButton()->isEnabled());
    QTest::mouseClick(sheet.removeFieldButton(), Qt::LeftButton);
    EXPECT_EQ(order(), (QStringList{"A", "C", "D"}));
    EXPECT_EQ(sheet.undoManager().undoActionName(), QString("Remove \u201CBravo\u201D"));
    EXPECT_TRUE(sheet.addFieldButton()->isEnabled());
    EXPECT_TRUE(sheet.resetFieldsButton()->isEnabled());

    select({0});
    // The missing field goes in just below the selected row, and the selection grows to include
    // the new row 1.
    QTest::mouseClick(sheet.addFieldButton(), Qt::LeftButton); // after the selection
    EXPECT_EQ(order(), (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(selectedRows(), (QList<int>{0, 1}));
    EXPECT_EQ(sheet.undoManager().undoActionName(), QString("Add \u201CBravo\u201D"));
}

TEST_F(FieldSetup, RemovingRowsUndoesIntoPlaceSelectedAndRedoes)
{
    configure(Mode::exporting, {"A", "B", "C", "D"}, 2);
    select({0, 2, 3});
    sheet.removeFieldButton()->click();
    // Removing clears the selection. With more than one field the action name counts them instead
    // of naming one.
    EXPECT_EQ(order(), (QStringList{"B"}));
    EXPECT_TRUE(selectedRows().isEmpty());
    EXPECT_EQ(sheet.undoManager().undoActionName(), "Remove 3 Fields");
    EXPECT_EQ(sheet.fieldsTableView()->model()->rowCount(), 1);

    // Undo puts each removed field back at its old row, reselects those rows and renumbers the
    // order column.
    sheet.undoManager().undo();
    EXPECT_EQ(order(), (QStringList{"A", "B", "C", "D"}));
    EXPECT_EQ(selectedRows(), (QList<int>{0, 2, 3}));
    EXPECT_EQ(sheet.cellText(3, Controller::orderColumn), "4.");
    sheet.undoManager().redo();
    EXPECT_EQ(order(), (QStringList{"B"}));
    EXPECT_EQ(sheet.undoManager().undoActionName(), "Remove 3 Fields");
}

TEST_F(FieldSetup, ResetRestoresTheSchemaOrderUndoably)
{
    configure(Mode::exporting, {"D", "B"}, 2);
    sheet.resetFieldsButton()->click();
    EXPECT_EQ(order(), kFields);
    EXPECT_EQ(sheet.undoManager().undoActionName(), "Reset Field Order");
    // After the reset each row's pop-up shows its restored field, so row 3 shows Delta.
    EXPECT_EQ(sheet.fieldCell(3)->fieldsPopUpButton()->currentText(), "Delta");
    sheet.undoManager().undo();
    EXPECT_EQ(order(), (QStringList{"D", "B"}));
}

TEST_F(FieldSetup, DraggingMovesFieldsOnlyWhenExporting)
{
    configure(Mode::importing, {"A", "B"}, 2);
    // When importing there is no drag writer and even a well-formed row drop is refused.
    EXPECT_EQ(sheet.pasteboardWriterForRow(0), nullptr);
    std::unique_ptr<QMimeData> row0(TableRowDragging::mimeDataForRows({0}, sheet.fieldIndexPasteboardType));
    EXPECT_FALSE(sheet.fieldsTableView()->model()->canDropMimeData(row0.get(), Qt::MoveAction, 2, 0, {}));

    struct Case {
        QList<int> dragged;
        int dropRow;
        QStringList expected;
        QString actionName;
    };
    // Dropping at row 4 puts the dragged A and C after the rest in their original order. Dragging
    // row 3 to row 0 moves D to the front. One field is named by title in the action name, while
    // several are counted.
    const std::vector<Case> cases{
        {{0, 2}, 4, {"B", "D", "A", "C"}, "Move 2 Fields"},
        {{3}, 0, {"D", "A", "B", "C"}, "Move \u201CDelta\u201D"},
        {{0, 3}, 2, {"B", "A", "C", "D"}, "Move 2 Fields"},
    };
    for (const Case& c : cases) {
        Controller exporting;
        Controller::DefaultBasicConfiguration configuration;
        configuration.fieldOrder = kFields;
        exporting.configure(configuration, Mode::exporting, kFields, kTitles, 2, nullptr);
        // The MIME data is built by the table's own model from column-0 indexes of the dragged
        // rows.
        std::unique_ptr<QMimeData> mime(exporting.fieldsTableView()->model()->mimeData([&] {
            QModelIndexList indexes;
            for (int row : c.dragged)
                indexes.append(exporting.fieldsTableView()->model()->index(row, 0));
            return indexes;
        }()));
        ASSERT_TRUE(mime);
        EXPECT_TRUE(exporting.fieldsTableView()->model()->dropMimeData(mime.get(), Qt::MoveAction, c.dropRow, 0, {}));
        EXPECT_EQ(exporting.configuration().fieldOrder, c.expected) << c.dropRow;
        EXPECT_EQ(exporting.cellText(0, Controller::orderColumn), "1.");
        EXPECT_EQ(exporting.undoManager().undoActionName(), c.actionName);
        exporting.undoManager().undo();
        EXPECT_EQ(exporting.configuration().fieldOrder, kFields);
    }

    Controller exporting;
    Controller::DefaultBasicConfiguration configuration;
    configuration.fieldOrder = kFields;
    exporting.configure(configuration, Mode::exporting, kFields, kTitles, 2, nullptr);
    std::unique_ptr<QMimeData> row1(TableRowDragging::mimeDataForRows({1}, exporting.fieldIndexPasteboardType));
    auto* model = exporting.fieldsTableView()->model();
    // Dropping row 1 just above or below itself would leave the order unchanged, and a drop onto a
    // row instead of between rows is refused. Row 3 is a real move.
    EXPECT_FALSE(model->canDropMimeData(row1.get(), Qt::MoveAction, 1, 0, {}));                  // directly above
    EXPECT_FALSE(model->canDropMimeData(row1.get(), Qt::MoveAction, 2, 0, {}));                  // directly below
    EXPECT_FALSE(model->canDropMimeData(row1.get(), Qt::MoveAction, -1, 0, model->index(3, 0))); // onto a row
    EXPECT_TRUE(model->canDropMimeData(row1.get(), Qt::MoveAction, 3, 0, {}));
}

TEST_F(FieldSetup, BrokerChangesReloadPreviewsOrTheWholeTable)
{
    configure(Mode::exporting, {"A", "B"}, 2);
    Controller::DefaultBasicConfiguration changed;
    changed.fieldOrder = {"A", "B"};
    changed.fieldDelimiter = ImportExportFieldDelimiter::tab;
    // A change to another member with the same order updates the sheet and reports it once. An
    // identical value again reports nothing.
    sheet.configurationDidChange(changed);
    EXPECT_EQ(sheet.configuration().fieldDelimiter, ImportExportFieldDelimiter::tab);
    EXPECT_EQ(reported.size(), 1u);
    sheet.configurationDidChange(changed); // the same value again reports nothing
    EXPECT_EQ(reported.size(), 1u);

    // A different order rebuilds the table with one row per entry, so three rows with Charlie
    // first.
    changed.fieldOrder = {"C", "A", "B"};
    sheet.configurationDidChange(changed);
    EXPECT_EQ(sheet.fieldsTableView()->model()->rowCount(), 3);
    EXPECT_EQ(sheet.fieldCell(0)->fieldsPopUpButton()->currentText(), "Charlie");
}

TEST_F(FieldSetup, SubmitAndCancelOnlyReportTheChoice)
{
    configure(Mode::importing, {"A"}, 2);
    std::vector<bool> choices;
    // Submit and cancel emit `completed` with true and false and leave the configuration
    // unreported.
    QObject::connect(&sheet, &Controller::completed, [&](bool submitted) { choices.push_back(submitted); });
    QTest::mouseClick(sheet.submitButton(), Qt::LeftButton);
    QTest::mouseClick(sheet.cancelButton(), Qt::LeftButton);
    EXPECT_EQ(choices, (std::vector<bool>{true, false}));
    EXPECT_TRUE(reported.empty());
}

} // namespace
} // namespace quorvel
