// How tables size their columns, seen in the window: dates and amounts whole at any width, text columns giving
// way first, columns growing when a wider row comes into view, and a width the user chose kept.
#include "TableColumnFitter.h"

#include "ColumnRenderCheck.h"
#include "EventLoop.h"

#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

enum Column { nameColumn, dateColumn, amountColumn, noteColumn };

// A table of named, dated amounts with a note, its name and note columns giving way.
struct AmountsTable {
    QStandardItemModel model{0, 4};
    QTableView table;

    AmountsTable()
    {
        model.setHorizontalHeaderLabels({"Name", "Date", "Amount", "Note"});
        table.setModel(&model);
        TableColumnFitter::install(&table, {nameColumn, noteColumn});
    }

    void add(const QString& name, const QString& date, const QString& amount, const QString& note = QString())
    {
        auto* amountItem = new QStandardItem(amount);
        amountItem->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        model.appendRow({new QStandardItem(name), new QStandardItem(date), amountItem, new QStandardItem(note)});
    }

    std::vector<std::string> cutTexts(const QString& name)
    {
        return test::textsCutInColumns(&table, table.horizontalHeader(), {dateColumn, amountColumn}, name);
    }
    int width(Column column) const { return table.columnWidth(column); }
    int wantedWidth(int row, Column column) const
    {
        return table.sizeHintForIndex(model.index(row, column)).width() + (table.showGrid() ? 1 : 0);
    }
};

const QString kLongName = QStringLiteral("Vanguard Total Stock Market Index Fund ETF Shares");

} // namespace

TEST(TableColumnFitter, NarrowTablesKeepDatesAndAmountsWholeWhileTextGivesWay)
{
    for (const int width : {320, 520, 900}) {
        AmountsTable t;
        t.add(kLongName, "Dec 14, 2024", "($1,234,567.89)", "A long note that says a good deal about the entry");
        t.add("Cash", "Sep 30, 2024", "$10.00");
        test::grabWindow(&t.table, QSize(width, 240));
        const auto faults = t.cutTexts(QStringLiteral("fitter-%1").arg(width));
        EXPECT_TRUE(faults.empty()) << width << ": " << ::testing::PrintToString(faults);
        EXPECT_GE(t.width(dateColumn), t.wantedWidth(0, dateColumn)) << width;
        EXPECT_GE(t.width(amountColumn), t.wantedWidth(0, amountColumn)) << width;
        // The names give way on a narrow table, never below their title; on a wide one they get the room left.
        EXPECT_GE(t.width(nameColumn), t.table.horizontalHeader()->sectionSizeHint(nameColumn)) << width;
        if (width < 600)
            EXPECT_LT(t.width(nameColumn), t.wantedWidth(0, nameColumn)) << width;
        else
            EXPECT_EQ(t.table.horizontalHeader()->length(), t.table.viewport()->width()) << width;
    }
}

TEST(TableColumnFitter, AWiderAmountScrolledIntoViewWidensItsColumn)
{
    AmountsTable t;
    for (int row = 0; row < 200; ++row)
        t.add(QStringLiteral("Entry %1").arg(row), "Jan 2, 2024", row == 199 ? "$123,456,789,012.34" : "$1.00");
    test::grabWindow(&t.table, QSize(700, 300));
    const int before = t.width(amountColumn);
    EXPECT_LT(before, t.wantedWidth(199, amountColumn)) << "only the rows on screen are measured";

    t.table.scrollToBottom();
    const auto faults = t.cutTexts(QStringLiteral("fitter-scrolled"));
    EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    EXPECT_GE(t.width(amountColumn), t.wantedWidth(199, amountColumn));

    // Back at the top the column keeps its width (columns stay put while the user scrolls) ...
    const int widest = t.wantedWidth(199, amountColumn);
    t.table.scrollToTop();
    test::grabWindow(&t.table);
    EXPECT_GE(t.width(amountColumn), widest);
    // ... until the table shows another list, which is measured afresh.
    t.model.clear();
    t.model.setHorizontalHeaderLabels({"Name", "Date", "Amount", "Note"});
    t.add("Cash", "Jan 2, 2024", "$1.00");
    test::grabWindow(&t.table);
    EXPECT_LT(t.width(amountColumn), widest);
}

TEST(TableColumnFitter, AWidthTheUserChoseIsKept)
{
    AmountsTable t;
    t.add("Cash", "Jan 2, 2024", "$1.00");
    test::grabWindow(&t.table, QSize(700, 300));
    QHeaderView* header = t.table.horizontalHeader();

    // Dragging the border between the amount and the note columns to the right.
    const int border = header->sectionViewportPosition(amountColumn) + header->sectionSize(amountColumn) - 1;
    const int chosen = header->sectionSize(amountColumn) + 60;
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(border, header->height() / 2));
    QTest::mouseMove(header->viewport(), QPoint(border + 30, header->height() / 2));
    QTest::mouseMove(header->viewport(), QPoint(border + 60, header->height() / 2));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(border + 60, header->height() / 2));
    ASSERT_EQ(header->sectionSize(amountColumn), chosen);

    t.add("Deposit", "Jan 3, 2024", "$2.00");
    t.table.resize(600, 300);
    test::grabWindow(&t.table);
    EXPECT_EQ(header->sectionSize(amountColumn), chosen);
}
