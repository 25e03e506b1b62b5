/*
 * Tests the holdings tab and the realised gain/loss tab. SnapshotFixture gives a USD workspace
 * with ABC and XYZ, and its slice helper turns hand-made daily snapshots and trading summaries
 * into a slice with a snapshot group. Each tab gets slices through updateCurrentData with a reload
 * reason. Tests read cells by column id and row, along with titles, pie data and the export
 * broker. Picture tests render the window and check that cells, pie labels and titles are actually
 * drawn, including under right-to-left locales and locale number styles. Further tests cover
 * row-by-row table updates, titles that change at midnight under an overridden clock, and how the
 * gain tab counts the days of its range.
 */
#include "PortfolioGainLossViewController.h"
#include "PortfolioHoldingsViewController.h"

#include "AttributedText.h"
#include "BaseChartView.h"
#include "ClockOverride.h"
#include "DateComponents.h"
#include "EventLoop.h"
#include "../import_export/ScopedLocale.h"
#include "DecimalNumberFormatter.h"
#include "EditorTestSupport.h"
#include "ExportBroker.h"
#include "FigureRuns.h"
#include "Formatting.h"
#include "PieChartDataSet.h"
#include "PieChartView.h"
#include "TableRenderCheck.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QSignalSpy>
#include <QTableView>

#include <atomic>

namespace quorvel {
namespace {

using test::currency;
using test::dec;

// Cells hold either AttributedText or a plain value. Both become plain strings, so the cases
// compare text alone.
QString text(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<AttributedText>())
        return value.value<AttributedText>().string();
    return value.toString();
}

// A portfolio in US dollars with hand-made daily snapshots: the tabs read nothing but the slice.
struct SnapshotFixture {
    test::EditorWorkspace workspace;
    std::shared_ptr<EquityInfo> abc = workspace.equity("ABC");
    std::shared_ptr<EquityInfo> xyz = workspace.equity("XYZ");

    // Currencies are gathered only from snapshots, but equities come from both snapshots and
    // summaries, so an equity that was only traded is still in the group's set.
    PortfolioDataSlice slice(std::vector<PortfolioSnapshotGroup::DailySnapshot> snapshots,
                             PortfolioSnapshotGroup::TradingSummaries summaries, YearMonthDay first, YearMonthDay last)
    {
        PortfolioSnapshotGroup::Currencies currencies;
        PortfolioSnapshotGroup::Equities equities;
        for (const auto& daily : snapshots) {
            for (const auto& [c, record] : daily.snapshot.currencySnapshots())
                currencies.insert(c);
            for (const auto& [e, record] : daily.snapshot.equitySnapshots())
                equities.insert(e);
        }
        for (const auto& [e, summary] : summaries)
            equities.insert(e);
        PortfolioDataSlice made(workspace.portfolio, PortfolioDataSlice::DayRange(first, last));
        // The nominal range is filled in from the workspace portfolio's manager before the group
        // is attached.
        made.updateNominalDateRange();
        // The sets are gathered before the snapshots and summaries are moved, since moved-from
        // containers cannot be read again.
        made.snapshotGroup = std::make_shared<PortfolioSnapshotGroup>(std::move(snapshots), std::move(summaries),
                                                                      std::move(currencies), std::move(equities));
        return made;
    }
};

// Uses the current calendar and the present instant, so tests using it read "today" whenever they
// run.
YearMonthDay today()
{
    return YearMonthDay(Date::now(), Calendar::current());
}

// Held: USD 1,000 at rate 1, EUR 50 without a rate, 3 XYZ at 40 with cost base 100, 5 ABC without a price.
PortfolioSnapshot holdingsSnapshot(const SnapshotFixture& f)
{
    PortfolioSnapshot snapshot;
    snapshot.setCurrencySnapshot(currency("USD"), {dec("1000"), dec("1000"), dec("1")});
    snapshot.setCurrencySnapshot(currency("EUR"), {dec("50"), dec("50"), std::nullopt});
    // With 3 shares at 40 and a cost base of 100, the average price is 100/3 = 33.33, the value is
    // 120 and the gain is 120 − 100 = 20.
    snapshot.setEquitySnapshot(f.xyz, {dec("3"), dec("40"), dec("100.00"), dec("0")});
    snapshot.setEquitySnapshot(f.abc, {dec("5"), std::nullopt, dec("0"), dec("0")});
    return snapshot;
}

TEST(PortfolioHoldingsTab, RowsShowEachHoldingFromTheLastSnapshot)
{
    SnapshotFixture f;
    PortfolioHoldingsViewController tab;
    const YearMonthDay day(2024, 3, 1);
    // The first day is empty, so every row comes from the last day's snapshot.
    tab.updateCurrentData(f.slice({{YearMonthDay(2024, 2, 29), PortfolioSnapshot()}, {day, holdingsSnapshot(f)}}, {},
                                  YearMonthDay(2024, 2, 29), day),
                          PortfolioReloadReason::datesChanged());
    // Four rows: EUR and USD first by code, then ABC and XYZ by symbol.
    ASSERT_EQ(tab.holdingsTableView()->model()->rowCount(), 4);
    struct Case {
        int row;
        const char* column;
        const char* text;
    };
    // EUR has no rate, so it shows no market value. ABC has no price and a zero cost base, so its
    // price, value and gain cells are empty and its cost base shows a dash. An unknown column id
    // gives an empty cell.
    const std::vector<Case> cases{
        {0, "name", "EUR · Euro"},
        {0, "sharesHeld", "€50.00"},
        {0, "marketValue", ""},
        {0, "averagePrice", ""},
        {1, "sharesHeld", "$1,000.00"},
        {1, "marketValue", "$1,000.00"},
        {2, "name", "ABC"},
        {2, "sharesHeld", "5"},
        {2, "marketPrice", ""},
        {2, "marketValue", ""},
        {2, "marketGain", ""},
        {2, "costBase", "—"},
        {3, "averagePrice", "$33.33"},
        {3, "marketPrice", "$40.00"},
        {3, "marketValue", "$120.00"},
        {3, "costBase", "$100.00"},
        {3, "marketGain", "$20.00"},
        {3, "unknown", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(tab.cellValue(QString::fromLatin1(c.column), c.row)).toStdString(), c.text)
            << "row " << c.row << " " << c.column;
    const AttributedText gain = tab.cellValue(QStringLiteral("marketGain"), 3).value<AttributedText>();
    // The gain cell is attributed text with a foreground colour from its first character.
    EXPECT_TRUE(gain.foregroundAt(0).has_value()); // emphasised: the gain colour

    // The pie: one slice per row, smallest first (equal values in row order), palette from hue 1/9.
    const auto pie = tab.pieDataSet();
    ASSERT_NE(pie, nullptr);
    std::vector<std::string> labels;
    for (const auto& entry : pie->entries())
        labels.push_back(entry.label.toStdString());
    // EUR without a rate and ABC without a price add no dollar value, so they tie and keep row
    // order; then come XYZ at 120 and USD at 1,000.
    EXPECT_EQ(labels, (std::vector<std::string>{"Cash (EUR)", "ABC", "XYZ", "Cash (USD)"}));
    EXPECT_DOUBLE_EQ(pie->entries()[2].value, 120.0);
    // The palette is asked for as many colours as there are slices, four, starting at hue 1/9.
    EXPECT_EQ(pie->colors().front(), Formatting::palette(4, 1.0 / 9, 5.0 / 12, 0.6).front());
    // The chart view hands out the same data set object the tab built.
    EXPECT_EQ(tab.holdingsChartView()->interactiveDataSet(), pie);

    // The title names the last day; the parenthesised relative text after it depends on today's
    // date, so only the prefix is checked.
    EXPECT_TRUE(tab.titleLabel()->text().startsWith("All holdings on March 1, 2024 ("))
        << tab.titleLabel()->text().toStdString();

    const auto broker = tab.exportBroker();
    ASSERT_NE(broker, nullptr);
    // The broker exports one item per table row.
    EXPECT_EQ(broker->totalNumberOfItems(), 4);
}

TEST(PortfolioHoldingsTab, WindowShowsEveryCellsTextAndThePiesLabels)
{
    SnapshotFixture f;
    f.xyz->setName(QStringLiteral("Xyz Industries"));
    PortfolioHoldingsViewController tab;
    const YearMonthDay day(2024, 3, 1);
    tab.updateCurrentData(f.slice({{day, holdingsSnapshot(f)}}, {}, day, day), PortfolioReloadReason::datesChanged());
    tab.holdingsTableView()->selectRow(3); // a selected row draws its text too
    const QImage picture = test::grabWindow(&tab, QSize(1000, 640));
    test::keepPicture(picture, QStringLiteral("holdings"));

    EXPECT_EQ(test::cellsNotShowingTheirText(picture, *tab.holdingsTableView()), std::vector<std::string>{});
    // The code part of a name is drawn heavier than the name: its own face matches it better than the regular.
    const QModelIndex name = tab.holdingsTableView()->model()->index(3, 0);
    const QRect nameCell = test::cellRectInWindow(tab.holdingsTableView(), name);
    const QFont regular = name.data(Qt::FontRole).value<QFont>();
    QTextCharFormat heavier;
    heavier.setFontWeight(QFont::Medium);
    // The heavier run font must match the drawn "XYZ" better than the regular font, which shows
    // the code part was drawn with medium weight.
    EXPECT_GT(
        test::textMatch(picture, nameCell, QStringLiteral("XYZ"), TextTableCellDelegate::runFont(regular, heavier)),
        test::textMatch(picture, nameCell, QStringLiteral("XYZ"), regular));

    // Each slice with a value carries its name and its whole-percent share, in white on the slice. USD 1,000
    // and XYZ 120 of 1,120.
    const PieChartView* pie = tab.holdingsChartView()->pieChart();
    // 120 of 1,120 is 10.7%, shown as 11%, and 1,000 of 1,120 is 89.3%, shown as 89%. EUR and ABC,
    // entries 0 and 1, carry no value.
    const struct {
        size_t entry;
        const char* label;
        const char* value;
    } slices[]{{2, "XYZ", "11%"}, {3, "Cash (USD)", "89%"}};
    for (const auto& slice : slices) {
        // The label rectangle is widened by 3 pixels on each side so that glyph edges just past it
        // still count.
        const QRect area =
            test::rectInWindow(pie, pie->entryLabelRect(slice.entry).toAlignedRect().adjusted(-3, -3, 3, 3));
        EXPECT_TRUE(test::showsText(picture, area, QString::fromLatin1(slice.label), pie->entryLabelFont(), Qt::white))
            << slice.label;
        EXPECT_TRUE(test::showsText(picture, area, QString::fromLatin1(slice.value), pie->entryLabelFont(), Qt::white))
            << slice.value;
    }
    // The hole in the middle shows the window behind the pie.
    const QPoint centre = test::rectInWindow(pie, pie->rect()).center();
    // The alpha byte is masked off on both sides so only the RGB colour is compared.
    EXPECT_EQ(picture.pixel(centre) & 0xffffff, tab.palette().color(QPalette::Window).rgb() & 0xffffff);
}

// Under locales that write amounts right to left, with the currency word on the side of the previous column, each
// money cell stands apart from its neighbour: more room lies between two cells' figures than between a number and
// its own currency word, and every figure keeps the locale's digits.
TEST(PortfolioHoldingsTab, NeighbouringMoneyCellsStandApartUnderRightToLeftLocales)
{
    struct Case {
        const char* locale;
        const char* currency;
    };
    for (const Case& c : {Case{"ar_SA", "SAR"}, Case{"fa_IR", "IRR"}}) {
        SCOPED_TRACE(c.locale);
        const test::ScopedLocale scoped(c.locale);
        SnapshotFixture f;
        // The fixture's portfolio is replaced with one in the locale's own currency, so every
        // money cell uses that currency's word.
        f.workspace.portfolio = f.workspace.manager->createPortfolio(currency(c.currency));
        const auto xyz = f.workspace.equity("XYZ", c.currency);
        PortfolioSnapshot snapshot;
        snapshot.setCurrencySnapshot(currency(c.currency), {dec("250000"), dec("250000"), dec("1")});
        snapshot.setEquitySnapshot(xyz, {dec("3000"), dec("4123.45"), dec("9000000"), dec("0")});
        PortfolioHoldingsViewController tab;
        const YearMonthDay day(2024, 3, 1);
        tab.updateCurrentData(f.slice({{day, snapshot}}, {}, day, day), PortfolioReloadReason::datesChanged());
        const QImage picture = test::grabWindow(&tab, QSize(1100, 640));
        test::keepPicture(picture, QStringLiteral("holdings-%1").arg(c.locale));

        const QTableView* table = tab.holdingsTableView();
        const QAbstractItemModel* model = table->model();
        int pairs = 0;
        for (int row = 0; row < model->rowCount(); ++row) {
            QRect previous;
            // Column 0, the name, is skipped so only figure cells are paired.
            for (int column = 1; column < model->columnCount(); ++column) {
                const QModelIndex index = model->index(row, column);
                const QString shown = index.data(Qt::DisplayRole).toString();
                const QRect cell = test::cellRectInWindow(table, index).adjusted(1, 1, -1, -1);
                // An empty or undrawn cell resets previous, so only two drawn cells that sit side
                // by side are compared.
                if (shown.isEmpty() || test::inkCount(picture, cell) == 0) {
                    previous = QRect();
                    continue;
                }
                SCOPED_TRACE(QStringLiteral("row %1, column %2: %3").arg(row).arg(column).arg(shown).toStdString());
                EXPECT_EQ(test::digitZeros(shown).size(), 1u);
                EXPECT_FALSE(test::digitZeros(shown).count(u'0'));
                if (!previous.isEmpty()) {
                    ++pairs;
                    // An empty description means the two cells' figures did not run together in
                    // the picture.
                    EXPECT_EQ(test::figuresRunTogether(picture, previous, cell).toStdString(), "");
                }
                previous = cell;
            }
        }
        // At least four neighbouring pairs must have been compared, so the check cannot pass just
        // because nothing was drawn.
        EXPECT_GE(pairs, 4);
    }
}

TEST(PortfolioHoldingsTab, ANewSliceAnnouncesOnlyTheRowsThatChanged)
{
    SnapshotFixture f;
    PortfolioHoldingsViewController tab;
    const YearMonthDay day(2024, 3, 1);
    tab.updateCurrentData(f.slice({{day, holdingsSnapshot(f)}}, {}, day, day), PortfolioReloadReason::datesChanged());
    QTableView* table = tab.holdingsTableView();
    table->selectRow(3); // XYZ
    const QAbstractItemModel* model = table->model();
    // The spies must exist before the second update to record what it announces.
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);

    // A deposit in dollars, the euros spent, a first purchase of DEF: three rows change, XYZ and ABC do not.
    const auto def = f.workspace.equity("DEF");
    PortfolioSnapshot next = holdingsSnapshot(f);
    next.setCurrencySnapshot(currency("USD"), {dec("2234"), dec("2234"), dec("1")});
    // An empty EUR record takes EUR out of the holdings, so its row is removed.
    next.setCurrencySnapshot(currency("EUR"), {});
    next.setEquitySnapshot(def, {dec("7"), std::nullopt, dec("70"), dec("0")});
    tab.updateCurrentData(f.slice({{day, next}}, {}, day, day), PortfolioReloadReason::portfolioChanged());

    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(removed.count(), 1);
    // The removed range starts at row 0, where EUR sat.
    EXPECT_EQ(removed.front().at(1).toInt(), 0); // EUR
    ASSERT_EQ(inserted.count(), 1);
    // Once EUR is gone, the rows are USD 0, ABC 1, DEF 2 and XYZ 3, so DEF goes in at row 2.
    EXPECT_EQ(inserted.front().at(1).toInt(), 2); // DEF, after ABC
    ASSERT_EQ(changed.count(), 1);
    // The USD change is reported for row 0 alone, its place after the removal.
    EXPECT_EQ(changed.front().at(0).value<QModelIndex>().row(), 0); // USD
    EXPECT_EQ(changed.front().at(1).value<QModelIndex>().row(), 0);
    EXPECT_EQ(text(tab.cellValue(QStringLiteral("sharesHeld"), 0)), "$2,234.00");
    EXPECT_EQ(text(tab.cellValue(QStringLiteral("name"), 2)), "DEF");
    // DEF's 7 shares with a cost base of 70 give an average price of 70/7 = 10.00.
    EXPECT_EQ(text(tab.cellValue(QStringLiteral("averagePrice"), 2)), "$10.00");
    EXPECT_EQ(text(tab.cellValue(QStringLiteral("marketValue"), 3)), "$120.00");
    // The row the user selected stays selected.
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(text(tab.cellValue(QStringLiteral("name"), table->selectionModel()->selectedRows().front().row())),
              "XYZ");

    // Another portfolio's holdings are another table.
    test::EditorWorkspace other;
    PortfolioDataSlice elsewhere = f.slice({{day, next}}, {}, day, day);
    // Changing only the portfolio makes the next update reset the model once instead of reporting
    // row changes.
    elsewhere.portfolio = other.portfolio;
    tab.updateCurrentData(elsewhere, PortfolioReloadReason::portfolioChanged());
    EXPECT_EQ(resets.count(), 1);
}

TEST(PortfolioHoldingsTab, OneHoldingFillsThePieAndReadsAHundredPercent)
{
    SnapshotFixture f;
    PortfolioSnapshot snapshot;
    snapshot.setCurrencySnapshot(currency("USD"), {dec("250"), dec("250"), dec("1")});
    PortfolioHoldingsViewController tab;
    const YearMonthDay day(2024, 3, 1);
    tab.updateCurrentData(f.slice({{day, snapshot}}, {}, day, day), PortfolioReloadReason::datesChanged());
    const QImage picture = test::grabWindow(&tab, QSize(800, 600));
    const PieChartView* pie = tab.holdingsChartView()->pieChart();
    // With one slice, its label is entry 0.
    const QRect area = test::rectInWindow(pie, pie->entryLabelRect(0).toAlignedRect().adjusted(-3, -3, 3, 3));
    EXPECT_TRUE(test::showsText(picture, area, QStringLiteral("Cash (USD)"), pie->entryLabelFont(), Qt::white));
    EXPECT_TRUE(test::showsText(picture, area, QStringLiteral("100%"), pie->entryLabelFont(), Qt::white));
    // The ring is the first palette colour all round: left and right of the hole and below it.
    const QColor hue = Formatting::palette(1, 1.0 / 9, 5.0 / 12, 0.6).front();
    const QRectF ring = pie->pieRect();
    // Points 10% in from the left, right and bottom edges, along the centre lines, all hit the
    // same colour, so one slice fills the whole ring.
    for (const QPointF& point : {QPointF(ring.left() + ring.width() * 0.1, ring.center().y()),
                                 QPointF(ring.right() - ring.width() * 0.1, ring.center().y()),
                                 QPointF(ring.center().x(), ring.bottom() - ring.height() * 0.1)})
        EXPECT_EQ(picture.pixel(test::rectInWindow(pie, QRect(point.toPoint(), QSize(1, 1))).topLeft()) & 0xffffff,
                  hue.rgb() & 0xffffff);
}

TEST(PortfolioHoldingsTab, EmptyHoldingsShowNoRowsAndTheNoDataText)
{
    SnapshotFixture f;
    PortfolioHoldingsViewController tab;
    // Before any update, the tab has no broker, an empty title, and an invalid value for any cell.
    EXPECT_EQ(tab.exportBroker(), nullptr);
    EXPECT_EQ(tab.titleLabel()->text(), "");
    EXPECT_FALSE(tab.cellValue(QStringLiteral("name"), 0).isValid());

    // A slice for today with no snapshots gives no rows and no pie data set; the chart shows its
    // no-data text and the title reads "Current holdings".
    tab.updateCurrentData(f.slice({}, {}, today(), today()), PortfolioReloadReason::portfolioChanged());
    EXPECT_EQ(tab.holdingsTableView()->model()->rowCount(), 0);
    EXPECT_EQ(tab.pieDataSet(), nullptr);
    EXPECT_EQ(tab.holdingsChartView()->pieChart()->noDataText(), "No holdings.");
    EXPECT_FALSE(tab.holdingsChartView()->pieChart()->hasData());
    EXPECT_EQ(tab.titleLabel()->text(), "Current holdings");
}

// A tab left open over midnight in the portfolio's calendar speaks of the day that has come: what was today is
// yesterday now, in zones west and east of the tests' own.
TEST(PortfolioHoldingsTab, TitlesFollowTheDayAcrossMidnight)
{
    for (const char* zone : {"Pacific/Honolulu", "America/Los_Angeles", "Australia/Sydney", "Pacific/Auckland"}) {
        SCOPED_TRACE(zone);
        const Calendar calendar{QString::fromLatin1(zone)};
        test::EditorWorkspace workspace;
        // The workspace gets a manager in this zone and a new portfolio from it, so midnight falls
        // by that zone's clock.
        workspace.manager = std::make_shared<PortfolioManager>(workspace.provider, nullptr, calendar);
        workspace.portfolio = workspace.manager->createPortfolio(currency("USD"));
        DateComponents beforeMidnight;
        beforeMidnight.year = 2024;
        beforeMidnight.month = 3;
        beforeMidnight.day = 5;
        beforeMidnight.hour = 23;
        beforeMidnight.minute = 59;
        beforeMidnight.second = 59;
        // The clock starts half a second before midnight on 5 March in the zone's calendar.
        std::atomic<double> now = calendar.date(beforeMidnight)->secondsSince1970 + 0.5;
        const ClockOverride clock([&now] { return Date(now.load()); });

        // The slice ends on 5 March, which is still today when the tabs are first updated.
        PortfolioDataSlice slice(workspace.portfolio, PortfolioDataSlice::DayRange({2024, 3, 5}, {2024, 3, 5}));
        slice.snapshotGroup = std::make_shared<PortfolioSnapshotGroup>(
            std::vector<PortfolioSnapshotGroup::DailySnapshot>{}, PortfolioSnapshotGroup::TradingSummaries{},
            PortfolioSnapshotGroup::Currencies{}, PortfolioSnapshotGroup::Equities{});
        PortfolioHoldingsViewController holdings;
        PortfolioGainLossViewController gains;
        holdings.updateCurrentData(slice, PortfolioReloadReason::portfolioChanged());
        gains.updateCurrentData(slice, PortfolioReloadReason::portfolioChanged());
        EXPECT_EQ(holdings.titleLabel()->text(), "Current holdings");
        EXPECT_TRUE(gains.titleLabel()->text().endsWith(" as of today")) << gains.titleLabel()->text().toStdString();

        now = now + 2; // 00:00:01.5 on 6 March
        // Each tab wakes on its own timer.
        EXPECT_TRUE(test::spinUntil(
            [&] {
                return holdings.titleLabel()->text() == "All holdings on March 5, 2024 (yesterday)" &&
                       gains.titleLabel()->text().endsWith(" as of March 5, 2024 (yesterday)");
            },
            std::chrono::seconds(5)))
            << holdings.titleLabel()->text().toStdString() << " / " << gains.titleLabel()->text().toStdString();
    }
}

TEST(PortfolioHoldingsTab, SliceValuesReadAsWholePercentages)
{
    EXPECT_EQ(PortfolioHoldingsViewController::sliceValueText(25), "25%");
    // 100/3 is 33.33, which reads as the whole percent 33%.
    EXPECT_EQ(PortfolioHoldingsViewController::sliceValueText(100.0 / 3), "33%");
    EXPECT_EQ(PortfolioHoldingsViewController::sliceValueText(100), "100%");
}

TEST(PortfolioGainLossTab, RowsShowTradingOverTheRangeAndTheGainBetweenItsEnds)
{
    SnapshotFixture f;
    PortfolioSnapshot first;
    first.setEquitySnapshot(f.abc, {dec("5"), std::nullopt, dec("50"), dec("50")});
    PortfolioSnapshot last;
    // ABC holds 5 shares and carries 50 in the last field at both ends, so its gain over the range
    // is 50 − 50 = 0, shown as a dash.
    last.setEquitySnapshot(f.abc, {dec("5"), std::nullopt, dec("50"), dec("50")});
    last.setEquitySnapshot(f.xyz, {dec("0"), std::nullopt, dec("0"), dec("200")}); // sold out in the range
    PortfolioSnapshotGroup::TradingSummaries summaries;
    // For XYZ, 10 shares bought and 10 sold leave a net of 0. The cost base added is 1,000, the
    // 1,000 disposed shows in parentheses, and the proceeds are 1,200.
    summaries[f.xyz] = {dec("10"), dec("10"), dec("1000"), dec("-1000"), dec("1200")};
    summaries[f.abc] = {dec("0"), dec("0"), dec("0"), dec("0"), dec("0")};

    PortfolioGainLossViewController tab;
    tab.updateCurrentData(f.slice({{YearMonthDay(2024, 2, 1), first}, {YearMonthDay(2024, 2, 10), last}}, summaries,
                                  YearMonthDay(2024, 2, 1), YearMonthDay(2024, 2, 10)),
                          PortfolioReloadReason::datesChanged());
    // One row per equity in the group, ABC then XYZ by symbol.
    ASSERT_EQ(tab.summaryTableView()->model()->rowCount(), 2);
    struct Case {
        int row;
        const char* column;
        const char* text;
    };
    const std::vector<Case> cases{
        {0, "name", "ABC"},
        {0, "sharesNet", "5"},
        {0, "capitalGain", "—"},
        {1, "sharesBought", "10"},
        {1, "sharesSold", "10"},
        {1, "sharesNet", "0"},
        {1, "costBaseAdded", "$1,000.00"},
        {1, "costBaseDisposed", "($1,000.00)"},
        {1, "proceedsOfSale", "$1,200.00"},
        {1, "capitalGain", "$200.00"}, // no entry in the first snapshot counts as 0
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(tab.cellValue(QString::fromLatin1(c.column), c.row)).toStdString(), c.text)
            << "row " << c.row << " " << c.column;
    // 1 to 10 February, counted inclusively, is 10 days.
    EXPECT_TRUE(tab.titleLabel()->text().startsWith("Realized gains/losses over 10 days as of February 10, 2024 ("))
        << tab.titleLabel()->text().toStdString();
    const auto broker = tab.exportBroker();
    ASSERT_NE(broker, nullptr);
    EXPECT_EQ(broker->totalNumberOfItems(), 2);
}

TEST(PortfolioGainLossTab, WindowShowsEveryCellsText)
{
    SnapshotFixture f;
    f.abc->setName(QStringLiteral("Abc Holdings"));
    PortfolioSnapshot last;
    // A negative value at the last day and negative summary figures make the picture check cover
    // cells that show negatives.
    last.setEquitySnapshot(f.abc, {dec("5"), std::nullopt, dec("50"), dec("-75.25")});
    last.setEquitySnapshot(f.xyz, {dec("0"), std::nullopt, dec("0"), dec("200")});
    PortfolioSnapshotGroup::TradingSummaries summaries;
    summaries[f.xyz] = {dec("10"), dec("10"), dec("1000"), dec("-1000"), dec("1200")};
    summaries[f.abc] = {dec("5"), dec("2.5"), dec("125"), dec("-62.5"), dec("-12.75")};
    PortfolioGainLossViewController tab;
    tab.updateCurrentData(
        f.slice({{YearMonthDay(2024, 2, 10), last}}, summaries, YearMonthDay(2024, 2, 1), YearMonthDay(2024, 2, 10)),
        PortfolioReloadReason::datesChanged());
    tab.summaryTableView()->selectRow(0);
    const QImage picture = test::grabWindow(&tab, QSize(1100, 400));
    test::keepPicture(picture, QStringLiteral("gains"));
    EXPECT_EQ(test::cellsNotShowingTheirText(picture, *tab.summaryTableView()), std::vector<std::string>{});
    EXPECT_TRUE(test::showsText(picture, test::rectInWindow(tab.titleLabel(), tab.titleLabel()->rect()),
                                QStringLiteral("Realized gains/losses over 10 days"), tab.titleLabel()->font()));
}

// The holdings and realised gains show share counts as the locale writes numbers, every digit kept, and the window
// draws them so; typed into a share field, what a cell shows reads back whole as the same count.
TEST(PortfolioGainLossTab, ShareCountsShowInTheLocalesStyleAndTypeBackAsTheSameCount)
{
    struct Case {
        const char* locale;
        const char* held;
        const char* bought;
    };
    for (const Case& c : std::vector<Case>{{"en_US", "1,234.5", "12.25"},
                                           {"de_DE", "1.234,5", "12,25"},
                                           {"fr_FR", "1\u202f234,5", "12,25"},
                                           {"de_CH", "1\u2019234.5", "12.25"}}) {
        const test::ScopedLocale scoped(c.locale);
        SnapshotFixture f;
        PortfolioSnapshot last;
        // 1,234.5 shares with 2 fractional digits in the count check that no digit is dropped when
        // formatting.
        last.setEquitySnapshot(f.xyz, {dec("1234.5"), dec("2"), dec("2469"), dec("0")});
        PortfolioSnapshotGroup::TradingSummaries summaries;
        summaries[f.xyz] = {dec("12.25"), dec("0"), dec("24.5"), dec("0"), dec("0")};
        const YearMonthDay day(2024, 3, 1);
        const PortfolioDataSlice slice = f.slice({{day, last}}, summaries, day, day);
        PortfolioHoldingsViewController holdings;
        holdings.updateCurrentData(slice, PortfolioReloadReason::datesChanged());
        PortfolioGainLossViewController gains;
        gains.updateCurrentData(slice, PortfolioReloadReason::datesChanged());
        const QImage holdingsPicture = test::grabWindow(&holdings, QSize(1000, 640));
        const QImage gainsPicture = test::grabWindow(&gains, QSize(1100, 400));
        const struct {
            QTableView* table;
            const QImage& picture;
            QString shown;
            int column;
            const char* text;
            const char* count;
        } cells[]{
            {holdings.holdingsTableView(), holdingsPicture, text(holdings.cellValue(QStringLiteral("sharesHeld"), 0)),
             int(PortfolioHoldingsViewController::columnIdentifiers().indexOf("sharesHeld")), c.held, "1234.5"},
            {gains.summaryTableView(), gainsPicture, text(gains.cellValue(QStringLiteral("sharesBought"), 0)),
             int(PortfolioGainLossViewController::columnIdentifiers().indexOf("sharesBought")), c.bought, "12.25"},
            {gains.summaryTableView(), gainsPicture, text(gains.cellValue(QStringLiteral("sharesNet"), 0)),
             int(PortfolioGainLossViewController::columnIdentifiers().indexOf("sharesNet")), c.held, "1234.5"},
        };
        for (const auto& cell : cells) {
            const std::string what = std::string(c.locale) + " " + cell.text;
            EXPECT_EQ(cell.shown, QString::fromUtf8(cell.text)) << what;
            const QRect area = test::cellRectInWindow(cell.table, cell.table->model()->index(0, cell.column));
            EXPECT_TRUE(test::showsText(cell.picture, area, cell.shown, cell.table->font())) << what;
            // Reading the shown text back must consume it whole and give exactly the original
            // count.
            const auto typedBack = DecimalNumberFormatter().readDecimal(cell.shown);
            EXPECT_TRUE(typedBack.whole && typedBack.value == dec(cell.count)) << what;
        }
    }
}

TEST(PortfolioGainLossTab, TitleCountsTheRangesDaysInclusively)
{
    SnapshotFixture f;
    PortfolioGainLossViewController tab;
    // Before any slice, the title text is empty.
    EXPECT_EQ(tab.titleText(), "");
    struct Case {
        YearMonthDay first, last;
        const char* prefix;
    };
    const std::vector<Case> cases{
        {{2024, 3, 5}, {2024, 3, 5}, "Realized gains/losses over 1 day as of March 5, 2024 ("},
        // From the day before the range: 29 February, a month from which ends on 29 March; one month and more
        // collapses into weeks and days.
        {{2024, 3, 1}, {2024, 3, 31}, "Realized gains/losses over 4 weeks, 3 days as of March 31, 2024 ("},
        {{2024, 4, 1}, {2024, 4, 30}, "Realized gains/losses over 1 month as of April 30, 2024 ("},
        {{2024, 1, 1}, {2024, 3, 20}, "Realized gains/losses over 2 months, 2 weeks as of March 20, 2024 ("},
        {{2022, 1, 1}, {2024, 3, 31}, "Realized gains/losses over 2 years, 3 months as of March 31, 2024 ("},
        {{2023, 1, 1}, {2024, 3, 31}, "Realized gains/losses over 15 months as of March 31, 2024 ("},
        {{2024, 3, 1}, {2024, 3, 7}, "Realized gains/losses over 1 week as of March 7, 2024 ("},
    };
    for (const Case& c : cases) {
        // Each case uses no snapshots, so only the title changes. At most two units are shown, and
        // the 2023 range reads 15 months where the 2022 range reads 2 years, 3 months.
        tab.updateCurrentData(f.slice({}, {}, c.first, c.last), PortfolioReloadReason::datesChanged());
        EXPECT_TRUE(tab.titleText().startsWith(QString::fromUtf8(c.prefix))) << tab.titleText().toStdString();
        EXPECT_EQ(tab.summaryTableView()->model()->rowCount(), 0);
    }
    // When the range ends today, the title says "as of today" with no date or parenthesis.
    tab.updateCurrentData(f.slice({}, {}, today(), today()), PortfolioReloadReason::datesChanged());
    EXPECT_EQ(tab.titleLabel()->text(), "Realized gains/losses over 1 day as of today");
}

} // namespace
} // namespace quorvel
