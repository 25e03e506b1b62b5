// The scenario tabs as the window shows them: every table cell drawn whole, the return curve through its
// points, the batch legend's squares with their label, and amounts in the equity's currency.
#include "ScenarioBatchDataSourceChart.h"
#include "ScenarioBatchViewController.h"
#include "ScenarioDetailDataSourceChart.h"
#include "ScenarioDetailViewController.h"

#include "../import_export/ScopedLocale.h"
#include "ColumnRenderCheck.h"
#include "DecimalNumberFormatter.h"
#include "CombinedChartView.h"
#include "EventLoop.h"
#include "FigureTexts.h"
#include "Formatting.h"
#include "MoneyChartView.h"
#include "RenderedView.h"
#include "ScenarioStrategyViewController.h"
#include "ScenarioTableModel.h"
#include "ScenarioTestSupport.h"
#include "ScriptedQuoteProvider.h"
#include "UndoManager.h"
#include "UserDefaults.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace quorvel {
namespace {

using namespace quorvel::test;

// Every non-empty cell of the tab's table shows its text whole: numbers in the monospaced font, and a
// transaction's glyph only where its colour stands out from the row (the opening and closing entries are
// white).
void expectCellsShown(const QImage& image, const ScenarioViewController& tab)
{
    const QTableView& table = *tab.scenarioTableView();
    const QAbstractItemModel* model = table.model();
    ASSERT_GT(model->rowCount(), 0);
    for (int row = 0; row < model->rowCount(); ++row) {
        for (int column = 0; column < model->columnCount(); ++column) {
            const QModelIndex index = model->index(row, column);
            QString text = index.data().toString();
            if (text.isEmpty())
                continue;
            const QVariant glyphColour = index.data(ScenarioTableModel::EventColourRole);
            if (glyphColour.isValid() && ScenarioDataSourceChart::colour(static_cast<ScenarioDataSource::EventColour>(
                                             glyphColour.toInt())) == QColor(Qt::white))
                text = text.mid(1);
            const bool numeric =
                tab.dataSourceNumericColumnIdentifiers().contains(index.data(ScenarioTableModel::IdentRole).toString());
            const QRect cell = table.visualRect(index);
            const QRect rect(table.viewport()->mapTo(table.window(), cell.topLeft()), cell.size());
            QString found;
            EXPECT_TRUE(showsText(image, rect.adjusted(2, 1, -2, -1), text,
                                  numeric ? Formatting::monospacedFont() : table.font(), &found))
                << found.toStdString();
        }
    }
}

// The texts of a cell as the tab draws them: numbers in the monospaced font, a white glyph left out.
TextPieces cellPieces(const ScenarioViewController& tab, const QModelIndex& index)
{
    QString text = index.data().toString();
    const QVariant glyphColour = index.data(ScenarioTableModel::EventColourRole);
    if (glyphColour.isValid() && ScenarioDataSourceChart::colour(static_cast<ScenarioDataSource::EventColour>(
                                     glyphColour.toInt())) == QColor(Qt::white))
        text = text.mid(1);
    if (text.trimmed().isEmpty())
        return {};
    const bool numeric =
        tab.dataSourceNumericColumnIdentifiers().contains(index.data(ScenarioTableModel::IdentRole).toString());
    return {{text.trimmed(), numeric ? Formatting::monospacedFont() : tab.scenarioTableView()->font()}};
}

class ScenarioRenderingTest : public ::testing::Test {
protected:
    ScenarioRenderingTest()
    {
        provider->setQuotes(QStringLiteral("ABC"), workedExampleBars());
        model->tradingScenarioSettings.detailScenario = workedExampleScenario();
        model->tradingScenarioSettings.batchScenario = workedExampleScenario();
    }
    ~ScenarioRenderingTest() override { spinFor(std::chrono::milliseconds(20)); }

    std::shared_ptr<EquityInfo> makeEquity(const char* currencyCode)
    {
        auto equity = provider->equityInfo(QStringLiteral("ABC"));
        if (currencyCode)
            equity->setCurrency(currency(currencyCode));
        equity->setCalendar(Calendar());
        return equity;
    }

    // The worked example's run, its five rows in the table.
    void showAndRun(ScenarioDetailViewController& tab, const std::shared_ptr<EquityInfo>& equity)
    {
        tab.resize(1100, 800);
        tab.setUndoManager(&undoManager);
        tab.setDocumentModel(model);
        tab.setCurrentEquity(equity);
        tab.show();
        ASSERT_TRUE(spinUntil([&] { return tab.scenarioDataSource()->numberOfRows() == 5; }));
    }

    std::shared_ptr<ScriptedQuoteProvider> provider = std::make_shared<ScriptedQuoteProvider>();
    std::shared_ptr<WorkspaceDocument::Model> model = std::make_shared<WorkspaceDocument::Model>();
    UndoManager undoManager;
};

TEST_F(ScenarioRenderingTest, DetailTabShowsEveryCellAndTheCurveThroughItsPoints)
{
    ScenarioDetailViewController tab;
    ASSERT_NO_FATAL_FAILURE(showAndRun(tab, makeEquity("USD")));
    const QImage image = renderWindow(&tab, QStringLiteral("scenario-detail"));

    expectCellsShown(image, tab);
    EXPECT_EQ(tab.strategyViewController()->initialInvestmentField()->text(), "$1,000.00");

    // The strategy's return curve passes through each of its points (where no marker covers one) and the
    // middle of each of its segments, in its colour.
    auto& chart = static_cast<ScenarioDetailDataSourceChart&>(*tab.scenarioDataSourceChart());
    CombinedChartView* combined = tab.scenarioChartView()->barLineChart();
    const QColor colour = chart.portfolioValueDataSet()->color();
    const auto expectCurveAt = [&](double x, double y) {
        const QPoint point = combined->pixelForValues(x, y).toPoint();
        const QRect around = inWindow(combined, QRect(point - QPoint(2, 2), QSize(5, 5)));
        EXPECT_GT(pixelsNear(image, around, colour), 0) << x << ", " << y;
    };
    const auto& entries = chart.portfolioValueDataSet()->entries();
    ASSERT_EQ(entries.size(), 4u);
    for (size_t i = 0; i < entries.size(); ++i) {
        const auto& markers = chart.transactionsDataSet()->entries();
        const bool covered = std::any_of(markers.begin(), markers.end(), [&](const ChartDataEntry& marker) {
            return marker.x == entries[i].x && std::abs(marker.y - entries[i].y) < 0.005;
        });
        if (!covered)
            expectCurveAt(entries[i].x, entries[i].y);
        if (i > 0)
            expectCurveAt((entries[i - 1].x + entries[i].x) / 2, (entries[i - 1].y + entries[i].y) / 2);
    }
}

TEST_F(ScenarioRenderingTest, AmountsOfAnEquityWithoutACurrencyShowNoCurrencySign)
{
    ScenarioDetailViewController tab;
    ASSERT_NO_FATAL_FAILURE(showAndRun(tab, makeEquity(nullptr)));
    const QImage image = renderWindow(&tab, QStringLiteral("scenario-detail-no-currency"));
    EXPECT_EQ(tab.strategyViewController()->initialInvestmentField()->text(), "1,000");
    const QAbstractItemModel* table = tab.scenarioTableView()->model();
    for (int row = 0; row < table->rowCount(); ++row)
        for (int column = 0; column < table->columnCount(); ++column)
            EXPECT_FALSE(table->index(row, column).data().toString().contains(u'¤')) << row << ", " << column;
    expectCellsShown(image, tab);
}

TEST_F(ScenarioRenderingTest, BatchTabShowsEveryCellAndALabelForEachLegendEntry)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    ScenarioBatchViewController tab(nullptr, &defaults);
    tab.resize(1100, 800);
    tab.setDocumentModel(model);
    tab.setCurrentEquity(makeEquity("USD"));
    tab.show();
    ASSERT_TRUE(spinUntil([&] { return tab.scenarioDataSource()->numberOfRows() == 4; }));
    const QImage image = renderWindow(&tab, QStringLiteral("scenario-batch"));

    expectCellsShown(image, tab);

    // Buy and hold, then the green and the red square together with "Strategy Return": two entries, each
    // with its label.
    CombinedChartView* chart = tab.scenarioChartView()->barLineChart();
    ASSERT_EQ(chart->legend->itemCount(), 2);
    const QRect buyAndHold = inWindow(chart, chart->legend->item(0)->rect());
    const QRect strategy = inWindow(chart, chart->legend->item(1)->rect());
    EXPECT_FALSE(buyAndHold.intersects(strategy));
    EXPECT_GT(pixelsNear(image, strategy, Formatting::gainColor()), 0);
    EXPECT_GT(pixelsNear(image, strategy, Formatting::lossColor()), 0);
    const QFont font = chart->legend->font();
    const int swatches = 2 * chart->legend->iconSize().height() + 2 + chart->legend->iconTextPadding();
    QString found;
    EXPECT_TRUE(showsText(image, strategy.adjusted(swatches - 1, 0, 0, 0), "Strategy Return", font, &found))
        << found.toStdString();
    const int swatch = chart->legend->iconSize().height() + chart->legend->iconTextPadding();
    EXPECT_TRUE(showsText(image, buyAndHold.adjusted(swatch - 1, 0, 0, 0), "Buy & Hold Return", font, &found))
        << found.toStdString();
}

TEST_F(ScenarioRenderingTest, TablesShowTheirTitlesPeriodsAndAmountsWholeAtThePanesSize)
{
    // The size a scenario tab gets in the equity pane of a workspace window of the default size.
    const QSize paneTab(800, 560);
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    ScenarioBatchViewController batch(nullptr, &defaults);
    batch.resize(paneTab);
    batch.setDocumentModel(model);
    batch.setCurrentEquity(makeEquity("USD"));
    batch.show();
    ASSERT_TRUE(spinUntil([&] { return batch.scenarioDataSource()->numberOfRows() == 4; }));
    ScenarioDetailViewController detail;
    ASSERT_NO_FATAL_FAILURE(showAndRun(detail, makeEquity("USD")));
    detail.resize(paneTab);

    for (ScenarioViewController* tab : std::initializer_list<ScenarioViewController*>{&batch, &detail}) {
        QTableView* table = tab->scenarioTableView();
        std::set<int> all;
        for (int column = 0; column < table->model()->columnCount(); ++column)
            all.insert(column);
        const auto faults = textsCutInColumns(table, table->horizontalHeader(), all,
                                              tab == &batch ? QStringLiteral("scenario-batch-pane")
                                                            : QStringLiteral("scenario-detail-pane"),
                                              [tab](const QModelIndex& index) { return cellPieces(*tab, index); });
        EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults);
    }
}

// A strategy figure the pane does not read (another currency's, one too small to hold, text around a number) stays on
// screen in red with its reason; the run of the figure before it goes, the summary says why, and nothing runs on the
// old figure, not even when another control changes, until the field holds a figure it reads, which then runs. The
// equity's own currency reads and runs.
TEST_F(ScenarioRenderingTest, AFigureThePaneDoesNotReadIsMarkedAndNoRunTakesTheFigureBefore)
{
    const QColor unreadColour(0xc0, 0x1c, 0x28);
    // One tab for each locale and currency of the texts.
    for (const auto& [locale, currencyCode] : figureFields()) {
        const ScopedLocale scoped(locale.c_str());
        ScenarioDetailViewController tab;
        ASSERT_NO_FATAL_FAILURE(showAndRun(tab, makeEquity(currencyCode.c_str())));
        tab.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&tab));
        ScenarioStrategyViewController* pane = tab.strategyViewController();
        const InvestmentScenario scenario = pane->scenario();
        const InvestmentStrategy strategy = pane->strategy();
        QLineEdit* field = pane->strategyBuyMaxField();
        const auto type = [&](const QString& text) {
            field->setFocus();
            field->selectAll();
            field->insert(text);
            QTest::keyClick(field, Qt::Key_Tab);
        };
        for (const FigureText& c : figureTexts()) {
            if (c.fieldCurrency != currencyCode || c.locale != locale)
                continue;
            const std::string what = locale + " " + c.text.toStdString() + " in " + currencyCode;
            const std::size_t fetches = provider->requests().size();
            type(c.text);
            if (c.value) {
                EXPECT_EQ(pane->strategy().targetBuyMax, dec(c.value)) << what;
                EXPECT_TRUE(field->toolTip().isEmpty()) << what;
                EXPECT_EQ(provider->requests().size(), fetches + 1) << what;
            } else {
                EXPECT_EQ(field->text(), c.text) << what;
                EXPECT_TRUE(isReasonOf(field->toolTip(), c)) << what << ": " << field->toolTip().toStdString();
                EXPECT_EQ(pane->strategy().targetBuyMax, strategy.targetBuyMax) << what;
                // Another control's change is stored, but nothing runs on the figure the field no longer shows.
                pane->strategySellSliceCheckbox()->click();
                spinFor(std::chrono::milliseconds(50));
                EXPECT_EQ(provider->requests().size(), fetches) << what;
                EXPECT_EQ(tab.scenarioDataSource()->numberOfRows(), 0) << what;
                EXPECT_EQ(tab.scenarioTableView()->model()->rowCount(), 0) << what;
                const auto& stored = model->tradingScenarioSettings.detailStrategy;
                EXPECT_TRUE(stored && stored->targetSellSlice == dec("0.5") &&
                            stored->targetBuyMax == strategy.targetBuyMax)
                    << what;
                EXPECT_EQ(tab.summaryTextLabel()->text(),
                          ScenarioViewController::unreadFieldText(QStringLiteral("Buy at most"), c.text,
                                                                  field->toolTip())
                              .toHtmlEscaped())
                    << what;
                const QImage image = renderWindow(&tab, QStringLiteral("scenario-unread-figure"));
                // Two digits in red are enough: a sign the test's font lacks ("₿") draws as a thin box. A text of
                // one thin sign or word without digits ("-", "∞") has too little ink for that: its darkest ink is red.
                if (std::any_of(c.text.begin(), c.text.end(), [](QChar ch) { return ch.isDigit(); })) {
                    EXPECT_GT(pixelsNear(image, inWindow(field), unreadColour), 10) << what;
                } else {
                    const QRgb ink = strongestInk(image, inWindow(field));
                    EXPECT_GT(qRed(ink), std::max(qGreen(ink), qBlue(ink)) + 60) << what;
                }
                const QRect summary = inWindow(tab.summaryTextLabel());
                EXPECT_GT(inkBounds(image, summary).width(), summary.width() / 3) << what;
                // The curve of the run before is gone: the chart area holds no line of the strategy's colour.
                const auto& chart = static_cast<ScenarioDetailDataSourceChart&>(*tab.scenarioDataSourceChart());
                EXPECT_EQ(pixelsNear(image, inWindow(tab.scenarioChartView()),
                                     chart.portfolioValueDataSet()->color(), 20),
                          0)
                    << what;

                // A figure it reads replaces the text and runs.
                type(DecimalNumberFormatter::shareCountText(dec("1200")));
                EXPECT_TRUE(field->toolTip().isEmpty()) << what;
                EXPECT_EQ(pane->strategy().targetBuyMax, dec("1200")) << what;
                EXPECT_EQ(provider->requests().size(), fetches + 1) << what;
            }
            ASSERT_TRUE(spinUntil([&] { return tab.scenarioDataSource()->numberOfRows() > 0; })) << what;
            pane->applyScenarioAndStrategy(scenario, strategy);
            ASSERT_TRUE(spinUntil([&] { return tab.scenarioDataSource()->numberOfRows() == 5; })) << what;
        }
    }
}

// A period without a priced bar (a day before its session opens, a holiday) invested nothing: each tab says the period
// has no prices, with no row (no closing entry dated the year 1, no period of nothing) and no yield, and its chart
// shows its no-data text alone rather than axes scaled to nothing.
TEST_F(ScenarioRenderingTest, APeriodWithoutPricesSaysSoWithNoRowNoYieldAndNoChart)
{
    QTemporaryDir dir;
    UserDefaults defaults(dir.filePath(QStringLiteral("defaults.ini")));
    const Bar unpriced{std::nullopt, std::nullopt, std::nullopt};
    for (const auto& quotes : {std::vector<Quote>{}, dailyBars({unpriced, unpriced, unpriced, unpriced})}) {
        provider->setQuotes(QStringLiteral("ABC"), quotes);
        ScenarioDetailViewController detail;
        ScenarioBatchViewController batch(nullptr, &defaults);
        for (ScenarioViewController* tab : std::initializer_list<ScenarioViewController*>{&detail, &batch}) {
            const std::string what = (tab == &detail ? "detail tab, " : "batch tab, ") + std::to_string(quotes.size()) +
                                     " bars without prices";
            tab->resize(1100, 800);
            tab->setDocumentModel(model);
            tab->setCurrentEquity(makeEquity("USD"));
            tab->show();
            QLabel* summary = tab->summaryTextLabel();
            ASSERT_TRUE(spinUntil([&] { return summary->text() == ScenarioDataSource::noPricesText(); }))
                << what << ": " << summary->text().toStdString();
            const QImage image = renderWindow(tab, tab == &detail ? QStringLiteral("scenario-detail-no-prices")
                                                                  : QStringLiteral("scenario-batch-no-prices"));
            QString found;
            EXPECT_TRUE(showsText(image, inWindow(summary), summary->text(), summary->font(), &found))
                << what << ": " << found.toStdString();
            EXPECT_EQ(tab->scenarioTableView()->model()->rowCount(), 0) << what;
            EXPECT_EQ(inkCount(image, inWindow(tab->scenarioTableView()->viewport())), 0) << what;
            CombinedChartView* chart = tab->scenarioChartView()->barLineChart();
            EXPECT_TRUE(showsText(image, inWindow(chart, chart->rect().adjusted(2, 2, -2, -2)), chart->noDataText(),
                                  chart->font(), &found))
                << what << ": " << found.toStdString();
            tab->hide();
        }
    }
}

} // namespace
} // namespace quorvel
