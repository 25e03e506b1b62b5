/*
 * Tests the batch tab controller and the range builders of the batch types. The fixture feeds the
 * worked example bars for ABC through a scripted quote provider, puts the worked example scenario
 * in a document model and keeps user defaults in a temporary directory. showAndRun hands the model
 * and equity to the tab, shows it and spins until the data source holds the expected number of
 * rows. The tests cover the default batch type, the chart's data sets, colours, axis and legend,
 * that a chosen type is written to the defaults and read back by a new tab, and the go-to-detail
 * signal.
 */
#include "ScenarioBatchViewController.h"

#include "CombinedChartView.h"
#include "EventLoop.h"
#include "Formatting.h"
#include "MoneyChartView.h"
#include "QuoteProviderError.h"
#include "ScenarioStrategyViewController.h"
#include "ScenarioTestSupport.h"
#include "ScriptedQuoteProvider.h"
#include "UserDefaults.h"

#include <QComboBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

using namespace quorvel::test;
using Ranges = std::vector<ScenarioAnalyzer::IndexRange>;

TEST(ScenarioBatchType, BuildersCutOneRangePerTradingDay)
{
    ScenarioEquity abc;
    // Quotes that share a value in the third argument fall in one range: quotes 0–1, quote 2 and
    // quotes 3–4 give {0, 2}, {2, 3} and {3, 5}.
    const ScenarioAnalyzer fiveQuotes(abc.equity, std::vector<Quote>(5), {5, 5, 6, 7, 7});
    const ScenarioAnalyzer none(abc.equity, {}, {});
    struct Case {
        std::size_t type;
        Ranges fiveQuotes;
    };
    // Type 0 gives each group alone, type 1 accumulates from the start, and type 2 runs from each
    // group's start to the end; with no quotes, every type gives no range.
    for (const auto& c : std::vector<Case>{
             {0, {{0, 2}, {2, 3}, {3, 5}}},
             {1, {{0, 2}, {0, 3}, {0, 5}}},
             {2, {{0, 5}, {2, 5}, {3, 5}}},
         }) {
        // Types are addressed by index in all(), so their order matters here and in the popup
        // index used below.
        const auto& type = ScenarioBatchType::all()[c.type];
        EXPECT_EQ(type.rangeBuilder(fiveQuotes), c.fiveQuotes) << type.title.toStdString();
        EXPECT_TRUE(type.rangeBuilder(none).empty()) << type.title.toStdString();
    }
}

class ScenarioBatchTabTest : public ::testing::Test {
protected:
    ScenarioBatchTabTest()
    {
        equity = provider->equityInfo(QStringLiteral("ABC"));
        equity->setCurrency(currency("USD"));
        equity->setCalendar(Calendar());
        provider->setQuotes(QStringLiteral("ABC"), workedExampleBars());
        model->tradingScenarioSettings.batchScenario = workedExampleScenario();
    }

    // Gives pending event-loop work 20 ms to run before the fixture's members are destroyed.
    ~ScenarioBatchTabTest() override { spinFor(std::chrono::milliseconds(20)); }

    std::unique_ptr<ScenarioBatchViewController> makeTab()
    {
        // The tab reads and writes its batch type through these defaults.
        auto tab = std::make_unique<ScenarioBatchViewController>(nullptr, &defaults);
        tab->resize(1000, 800);
        return tab;
    }

    void showAndRun(ScenarioBatchViewController& tab, int rows)
    {
        tab.setDocumentModel(model);
        tab.setCurrentEquity(equity);
        tab.show();
        ASSERT_TRUE(spinUntil([&] { return tab.scenarioDataSource()->numberOfRows() == rows; }));
    }

    QTemporaryDir dir;
    // A new temporary directory per test, so each test starts with empty defaults.
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    std::shared_ptr<ScriptedQuoteProvider> provider = std::make_shared<ScriptedQuoteProvider>();
    std::shared_ptr<EquityInfo> equity;
    std::shared_ptr<WorkspaceDocument::Model> model = std::make_shared<WorkspaceDocument::Model>();
};

TEST_F(ScenarioBatchTabTest, RunsEachDayByDefaultAndDrawsColouredBars)
{
    auto tab = makeTab();
    EXPECT_EQ(tab->batchTypePopUpButton()->currentText(), QStringLiteral("Each day in period"));
    // The worked example has four trading days, hence four rows for one range per day.
    showAndRun(*tab, 4);

    const auto& chart = static_cast<ScenarioBatchDataSourceChart&>(*tab->scenarioDataSourceChart());
    const auto& results = tab->batchDataSource()->results();
    ASSERT_EQ(chart.strategyPeriodReturnsDataSet()->entryCount(), 4u);
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(chart.strategyPeriodReturnsDataSet()->xAt(i), static_cast<double>(i));
        // Each buy-and-hold bar sits 0.1 to the left of its strategy bar.
        EXPECT_DOUBLE_EQ(chart.buyAndHoldPeriodReturnsDataSet()->xAt(i), static_cast<double>(i) - 0.1);
        // A return of exactly zero counts as a loss.
        EXPECT_EQ(chart.strategyPeriodReturnsDataSet()->color(i),
                  results[i].strategyPeriodReturn > Decimal(0) ? Formatting::gainColor() : Formatting::lossColor())
            << i;
    }
    CombinedChartView* combined = tab->scenarioChartView()->barLineChart();
    EXPECT_EQ(combined->chartXAxis().axisMinimum(), -0.5);
    // With x positions 0 to 3, the axis leaves half a slot on either side: −0.5 to 3.5.
    EXPECT_EQ(combined->chartXAxis().axisMaximum(), 3.5);
    using Legend = std::vector<ScenarioBatchDataSourceChart::LegendEntry>;
    // The middle entry has no title; it only shows the gain colour next to the loss colour of the
    // strategy entry.
    EXPECT_EQ(chart.legendEntries(), (Legend{{QStringLiteral("Buy & Hold Return"), QColor::fromRgbF(0, 0, 0, 0.25f)},
                                             {QString(), Formatting::gainColor()},
                                             {QStringLiteral("Strategy Return"), Formatting::lossColor()}}));
    EXPECT_EQ(tab->scenarioChartView()->interactiveDataSet(), chart.strategyPeriodReturnsDataSet());
    // The tooltip's second line is the date range of row 0 followed by its day count.
    EXPECT_EQ(tab->scenarioChartView()->tooltipProvider(0).string().section(QLatin1Char('\n'), 1),
              QStringLiteral("January 2, 2024, 9:30\u202FAM \u2192 4:00\u202FPM EST (1 day)"));
}

TEST_F(ScenarioBatchTabTest, ChosenBatchTypeIsStoredBeforeTheRunAndReadBack)
{
    auto tab = makeTab();
    showAndRun(*tab, 4);
    // Index 2 is the type that runs from each day to the end.
    tab->batchTypePopUpButton()->setCurrentIndex(2);
    provider->setAnswer(QStringLiteral("ABC"),
                        Result<QuoteFetchResult>::failure(QuoteProviderError::queryNotSatisfied()));
    tab->batchTypePopUpButtonAction();
    // The choice is stored even though its run fails, so storing does not wait for a result.
    EXPECT_EQ(defaults.object(ScenarioBatchViewController::userDefaultsBatchTypeKeyName()).toInt(), 2);
    EXPECT_FALSE(tab->goToDetailButton()->isEnabled());

    auto reopened = makeTab();
    // A new tab reads the stored index when it is constructed.
    EXPECT_EQ(reopened->batchTypePopUpButton()->currentIndex(), 2);
    provider->setQuotes(QStringLiteral("ABC"), workedExampleBars());
    showAndRun(*reopened, 4);
    // Accumulating from the end, sorted by start: the whole period first, the last day alone last.
    EXPECT_EQ(reopened->batchDataSource()->results().front().analysis.totalTradingDays, 4);
    EXPECT_EQ(reopened->batchDataSource()->results().back().analysis.totalTradingDays, 1);
}

TEST_F(ScenarioBatchTabTest, GoToDetailCarriesTheSelectedResultsDays)
{
    auto tab = makeTab();
    std::optional<std::pair<InvestmentScenario, InvestmentStrategy>> received;
    QObject::connect(tab.get(), &ScenarioBatchViewController::goToDetailRequested,
                     [&](const InvestmentScenario& scenario, const InvestmentStrategy& strategy) {
                         received.emplace(scenario, strategy);
                     });
    showAndRun(*tab, 4);
    EXPECT_FALSE(tab->goToDetailButton()->isEnabled());
    // Row 1 is the second trading day, 3 January; selecting it enables the button.
    tab->scenarioTableView()->selectRow(1);
    EXPECT_TRUE(tab->goToDetailButton()->isEnabled());
    tab->goToDetailButton()->click();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->first.fromDateComponents.day, 3);
    // A one-day row gives a scenario whose from and to days are both 3.
    EXPECT_EQ(received->first.toDateComponents.day, 3);
    EXPECT_EQ(received->first.quoteInterval, QuoteInterval::oneDay);
    EXPECT_EQ(received->first.initialInvestment, dec("1000"));
    // The strategy sent is the one held by the tab's strategy controller.
    EXPECT_EQ(received->second.targetBuySpread, tab->strategyViewController()->strategy().targetBuySpread);

    received.reset();
    // Without a current equity, goToDetail sends nothing.
    tab->setCurrentEquity(nullptr);
    tab->goToDetail();
    EXPECT_FALSE(received);
}

} // namespace
} // namespace quorvel
