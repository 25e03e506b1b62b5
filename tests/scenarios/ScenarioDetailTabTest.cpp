/*
 * Tests for the scenario detail tab. The fixture gives the equity ABC a scripted quote provider
 * that serves the worked example's four daily bars. It stores a scenario in the document model
 * covering 2 to 5 January 2024, with daily quotes and 1000 invested. The tab runs nothing until it
 * has a model and an equity and is shown. Tests then read the provider's recorded requests, the
 * summary label, the table model and the chart's data sets. Replays finish asynchronously, so
 * tests spin the event loop until rows, alerts or held blocks appear. A held queue lets one test
 * choose the order in which two replays end.
 */
#include "ScenarioDetailViewController.h"

#include "CombinedChartView.h"
#include "EventLoop.h"
#include "Formatting.h"
#include "MoneyChartView.h"
#include "PartialFetchError.h"
#include "QuoteProviderError.h"
#include "QuoteServiceUnreachable.h"
#include "RenderCheck.h"
#include "ScenarioStrategyViewController.h"
#include "ScenarioTestSupport.h"
#include "ScriptedQuoteProvider.h"
#include "UndoManager.h"

#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QTableView>

#include <gtest/gtest.h>

#include <cmath>

namespace quorvel {
namespace {

using namespace quorvel::test;

// Only year, month and day are set; every other field keeps its default.
DateComponents day(int64_t year, int64_t month, int64_t dayOfMonth)
{
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = dayOfMonth;
    return components;
}

// The worked example's four daily bars, from 2 to 5 January 2024, served by a scripted provider.
class ScenarioDetailTabTest : public ::testing::Test {
protected:
    // The scenario is written into the model, but the tab is not yet given the model, so no run
    // starts here; showAndRun or the test itself supplies model, equity and show().
    ScenarioDetailTabTest()
    {
        equity = provider->equityInfo(QStringLiteral("ABC"));
        equity->setCurrency(currency("USD"));
        equity->setCalendar(Calendar());
        provider->setQuotes(QStringLiteral("ABC"), workedExampleBars());
        InvestmentScenario scenario = InvestmentScenario::defaultScenario();
        scenario.fromDateComponents = day(2024, 1, 2);
        scenario.toDateComponents = day(2024, 1, 5);
        scenario.quoteInterval = QuoteInterval::oneDay;
        scenario.initialInvestment = dec("1000");
        model->tradingScenarioSettings.detailScenario = scenario;
        tab.resize(1000, 800);
        tab.setUndoManager(&undoManager);
    }

    ~ScenarioDetailTabTest() override
    {
        // Let a run still under way finish before its provider and equity go.
        spinFor(std::chrono::milliseconds(20));
    }

    // The worked example yields five ledger rows, so reaching five means the replay has posted its
    // results. An ASSERT failing here returns only from this helper, not from the calling test.
    void showAndRun()
    {
        tab.setDocumentModel(model);
        tab.setCurrentEquity(equity);
        tab.show();
        ASSERT_TRUE(spinUntil([&] { return tab.scenarioDataSource()->numberOfRows() == 5; }));
    }

    // An unchecked downcast: it relies on the detail tab's chart object being a
    // ScenarioDetailDataSourceChart.
    ScenarioDetailDataSourceChart& chart()
    {
        return static_cast<ScenarioDetailDataSourceChart&>(*tab.scenarioDataSourceChart());
    }

    CombinedChartView* combinedChart() { return tab.scenarioChartView()->barLineChart(); }

    std::shared_ptr<ScriptedQuoteProvider> provider = std::make_shared<ScriptedQuoteProvider>();
    std::shared_ptr<EquityInfo> equity;
    std::shared_ptr<WorkspaceDocument::Model> model = std::make_shared<WorkspaceDocument::Model>();
    UndoManager undoManager;
    // Declared last, so it is destroyed first, before the undo manager, model, equity and provider
    // it points to.
    ScenarioDetailViewController tab;
};

// Rounds each y to four decimals so that it compares exactly with literals: for example, 1044.10 /
// 1000 − 1 = 0.0441.
std::vector<std::pair<double, double>> points(const LineChartDataSet& dataSet)
{
    std::vector<std::pair<double, double>> result;
    for (const auto& entry : dataSet.entries())
        result.emplace_back(entry.x, std::round(entry.y * 10000) / 10000);
    return result;
}

TEST_F(ScenarioDetailTabTest, RunFetchesThePeriodAndShowsTableSummaryAndChart)
{
    showAndRun();

    ASSERT_EQ(provider->requests().size(), 1u);
    const auto& request = provider->requests().front();
    // The upper bound is the day after the scenario's last day, 5 January, so the range ends just
    // past the period.
    EXPECT_EQ(request.query.dateRange.lowerBound, at(2024, 1, 2));
    EXPECT_EQ(request.query.dateRange.upperBound, at(2024, 1, 6));
    EXPECT_EQ(request.query.seeking, QuoteQuery::Subject(QuoteQuery::Quotes{
                                         QuoteInterval::oneDay, QuoteQuery::PriceAdjustment::marketNominal}));
    // Split and dividend events are asked of the same provider that serves the quotes.
    EXPECT_EQ(request.adjusterEventsProvider, provider.get());

    EXPECT_EQ(tab.summaryTextLabel()->text(),
              QStringLiteral("Yielded <b>+4.41%</b>. Made 3 trades over 3 of the 4 trading days."));
    const QAbstractItemModel* table = tab.scenarioTableView()->model();
    EXPECT_EQ(table->index(1, 1).data().toString(), QStringLiteral("\u25CF Buy"));
    EXPECT_EQ(table->index(4, 7).data().toString(), QStringLiteral("$1,044.10"));
    EXPECT_TRUE(tab.dataSourceNumericColumnIdentifiers().contains(QStringLiteral("totalValue")));
    EXPECT_FALSE(tab.dataSourceNumericColumnIdentifiers().contains(QStringLiteral("date")));

    using Points = std::vector<std::pair<double, double>>;
    // Each y is the return so far as a fraction of the investment: the last, 0.0441, is the
    // summary's +4.41%, from a total of $1,044.10.
    EXPECT_EQ(points(*chart().portfolioValueDataSet()), (Points{{0, -0.0196}, {1, 0.0686}, {2, 0.0539}, {3, 0.0441}}));
    EXPECT_EQ(points(*chart().buyAndHoldValuesDataSet()),
              (Points{{0, -0.0196}, {1, 0.0686}, {2, 0.0882}, {3, -0.0098}}));
    // The second purchase is valued at its price, not at the close.
    EXPECT_EQ(points(*chart().transactionsDataSet()), (Points{{0, 0}, {0, 0}, {2, 0.0539}, {3, 0.0539}, {3, 0.0441}}));
    // One colour per transaction point, in ledger order: the first and last are white, and the
    // middle three are the blue and gain colours.
    EXPECT_EQ(chart().markerColours(),
              (std::vector<QColor>{
                  QColor(Qt::white), ScenarioDataSourceChart::colour(ScenarioDataSource::EventColour::systemBlue),
                  Formatting::gainColor(), ScenarioDataSourceChart::colour(ScenarioDataSource::EventColour::systemBlue),
                  QColor(Qt::white)}));
    // Above zero and above buy and hold: the gain colour.
    EXPECT_EQ(chart().portfolioValueDataSet()->color(), Formatting::gainColor());
    ASSERT_TRUE(combinedChart()->data());
    // The transactions data set is the last line data set of the combined chart.
    EXPECT_EQ(combinedChart()->data()->lineData->dataSets().back(), chart().transactionsDataSet());

    // Quote 0 carries the opening entry of 0 shares at $10.00; quote 1 has no ledger entry, so its
    // tooltip is empty.
    const QString tooltip = chart().tooltipText(0).string();
    EXPECT_TRUE(tooltip.startsWith(QStringLiteral("Open (0 @ $10.00); net gain/loss: +0.00%\n")))
        << tooltip.toStdString();
    EXPECT_TRUE(chart().tooltipText(1).string().isEmpty());
}

TEST_F(ScenarioDetailTabTest, CurvesAreThinnedToTheChartsWidthButMarkersAreNot)
{
    // 1001 quotes on a chart 150 points wide (300 pixel columns): every third value, the last at 999.
    auto source = std::make_shared<ScenarioDetailDataSource>();
    // The chart is configured on a view of known width before the data arrive, so that thinning
    // has a width to work from.
    auto detailChart = std::make_shared<ScenarioDetailDataSourceChart>(source);
    MoneyChartView view;
    view.resize(150, 100);
    detailChart->configureChart(view);
    // All 1001 bars are identical, so only the count and spacing of the points matter.
    std::vector<Bar> bars(1001, Bar{"9.50", "10.20", "10.00"});
    bool done = false;
    source->analyze(equity, dailyBars(bars), dec("1000"), InvestmentStrategy::defaultStrategy(),
                    [&](std::exception_ptr) { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    detailChart->updateChartData(view);
    const auto& entries = detailChart->portfolioValueDataSet()->entries();
    // Indices 0, 3, …, 999 are 999 / 3 + 1 = 334 points.
    ASSERT_EQ(entries.size(), 334u);
    EXPECT_EQ(entries[1].x, 3);
    EXPECT_EQ(entries.back().x, 999);
    // Markers are not thinned: there is one per ledger row.
    EXPECT_EQ(detailChart->transactionsDataSet()->entryCount(), static_cast<std::size_t>(source->numberOfRows()));

    // After a reset the chart keeps what it shows.
    source->reset();
    detailChart->updateChartData(view);
    EXPECT_EQ(detailChart->portfolioValueDataSet()->entries().size(), 334u);
}

TEST_F(ScenarioDetailTabTest, TableAndChartSelectEachOther)
{
    showAndRun();
    QTableView* table = tab.scenarioTableView();

    // Row 2 is the trade on quote 2, so the chart highlights x = 2.
    table->selectRow(2);
    ASSERT_EQ(combinedChart()->highlighted().size(), 1u);
    EXPECT_EQ(combinedChart()->highlighted().front().x, 2);
    EXPECT_EQ(combinedChart()->highlighted().front().dataSetIndex, 2);

    table->selectionModel()->select(table->model()->index(3, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // With two rows selected, no single point is highlighted.
    EXPECT_TRUE(combinedChart()->highlighted().empty());

    // Quote 3 holds rows 3 and 4; picking it selects just row 3.
    emit tab.scenarioChartView()->valueSelected(3);
    EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(table->selectionModel()->selectedRows().front().row(), 3);
    // Quote 1 has no ledger entry: nothing stays selected.
    emit tab.scenarioChartView()->valueSelected(1);
    EXPECT_TRUE(table->selectionModel()->selectedRows().isEmpty());
}

// A queue that holds every block given to it until the test runs it, on the main thread.
class HeldQueue : public DispatchQueue {
public:
    // Blocks given to enqueue are only stored, while performSync runs its block at once, so
    // synchronous work still completes inside the call.
    HeldQueue() : DispatchQueue(QStringLiteral("held")) {}
    std::vector<std::function<void()>> blocks;

protected:
    void enqueue(std::function<void()> block, bool) override { blocks.push_back(std::move(block)); }
    void performSync(const std::function<void()>& block) override { block(); }
    void activateQueue() override {}
};

// The user picks another equity while the first one's replay is still under way, and that replay ends last: the
// tab goes on showing the second equity's rows, summary and chart.
TEST_F(ScenarioDetailTabTest, AReplayThatEndsAfterALaterOneLeavesTheLatersResults)
{
    auto held = std::make_shared<HeldQueue>();
    // An unchecked cast: it relies on the tab's data source being a ScenarioDetailDataSource.
    // Replays queued from here on wait until the test runs them.
    std::static_pointer_cast<ScenarioDetailDataSource>(tab.scenarioDataSource())->setReplayQueue(held);
    auto other = provider->equityInfo(QStringLiteral("LONG"));
    other->setCurrency(currency("USD"));
    other->setCalendar(Calendar());
    // Trades on every day: six rows.
    provider->setQuotes(QStringLiteral("LONG"), dailyBars({{"10.00", "10.00", "10.00"},
                                                           {"11.00", "11.00", "11.00"},
                                                           {"10.00", "10.00", "10.00"},
                                                           {"11.00", "11.00", "11.00"}}));
    tab.setDocumentModel(model);
    tab.setCurrentEquity(other);
    tab.show();
    // The first replay, for LONG, is held and not run.
    ASSERT_TRUE(spinUntil([&] { return held->blocks.size() == 1; }));
    // Switching back to ABC queues a second replay beside the first.
    tab.setCurrentEquity(equity);
    ASSERT_TRUE(spinUntil([&] { return held->blocks.size() == 2; }));

    // The later replay, for ABC, runs first and shows five rows.
    held->blocks[1]();
    ASSERT_TRUE(spinUntil([&] { return tab.scenarioDataSource()->numberOfRows() == 5; }));
    const QString summary = QStringLiteral("Yielded <b>+4.41%</b>. Made 3 trades over 3 of the 4 trading days.");
    EXPECT_EQ(tab.summaryTextLabel()->text(), summary);
    const auto shown = points(*chart().portfolioValueDataSet());

    // The earlier LONG replay, which would give six rows, ends last.
    held->blocks[0]();
    // Everything the first replay posted to the main queue has run once this has.
    bool drained = false;
    DispatchQueue::mainQueue()->async([&] { drained = true; });
    ASSERT_TRUE(spinUntil([&] { return drained; }));

    // Still ABC's five rows: the stale replay changed neither the table nor the summary.
    EXPECT_EQ(tab.scenarioDataSource()->numberOfRows(), 5);
    EXPECT_EQ(tab.summaryTextLabel()->text(), summary);
    EXPECT_EQ(tab.scenarioDataSource()->summaryString()->at(1).text, QStringLiteral("+4.41%"));
    const QAbstractItemModel* table = tab.scenarioTableView()->model();
    EXPECT_EQ(table->index(2, 1).data().toString(), QStringLiteral("\u25CF Sell"));
    EXPECT_EQ(table->index(2, 3).data().toString(), QStringLiteral("$10.75"));
    // Rebuilding the chart from the data source gives back the points seen before the stale replay
    // ran.
    chart().updateChartData(*tab.scenarioChartView());
    EXPECT_EQ(points(*chart().portfolioValueDataSet()), shown);
    // The chart's points map to the second equity's rows: the sale on the third day is row 2.
    EXPECT_EQ(tab.scenarioDataSource()->tableRowForChartIndex(2), 2);
}

// Nothing invested replays nothing and says so, rather than a return that is not a number; an investment finer than
// cents is refused with the amount as typed and a rounding that invests it.
TEST_F(ScenarioDetailTabTest, AnInvestmentOfNothingSaysSoAndOneFinerThanCentsAdvisesItsRounding)
{
    // A zero investment is stored before the tab has a model, so the first run meets it at once.
    model->tradingScenarioSettings.detailScenario->initialInvestment = dec("0");
    tab.setDocumentModel(model);
    tab.setCurrentEquity(equity);
    tab.show();
    EXPECT_EQ(tab.summaryTextLabel()->text(), ScenarioViewController::nothingInvestedText());
    // Nothing is fetched for zero.
    EXPECT_TRUE(provider->requests().empty());
    EXPECT_EQ(tab.scenarioDataSource()->numberOfRows(), 0);

    InvestmentScenario scenario = tab.scenario();
    scenario.initialInvestment = dec("1000.555");
    tab.strategyViewController()->applyScenarioAndStrategy(scenario, tab.strategy());
    // The refusal alert appears asynchronously, so the test waits for it.
    ASSERT_TRUE(spinUntil([&] { return !tab.findChildren<QMessageBox*>().isEmpty(); }));
    QMessageBox* alert = tab.findChildren<QMessageBox*>().front();
    // Message and informative text are joined, so the check passes whichever of the two holds the
    // sentence.
    EXPECT_TRUE((alert->text() + alert->informativeText())
                    .contains(QStringLiteral("The cash amount $1,000.555 is of a greater precision than can be traded. "
                                             "(Round to $1,000.56?)")))
        << alert->text().toStdString() << " / " << alert->informativeText().toStdString();
    // Deleting the alert removes it from the tab's children.
    delete alert;
}

TEST_F(ScenarioDetailTabTest, StrategyChangesAreStoredRunAndUndoneAsOneStep)
{
    showAndRun();
    const std::size_t requestsBefore = provider->requests().size();
    const Decimal previousInvestment = tab.scenario().initialInvestment;

    // One click stores the strategy, starts a new run synchronously and registers an undo step.
    tab.strategyViewController()->isStopLossActiveCheckbox()->click();
    EXPECT_TRUE(model->tradingScenarioSettings.detailStrategy->isStopLossActive);
    EXPECT_EQ(provider->requests().size(), requestsBefore + 1);
    EXPECT_EQ(undoManager.undoActionName(), QStringLiteral("Strategy Change"));
    ASSERT_TRUE(spinUntil([&] { return tab.scenarioDataSource()->numberOfRows() == 5; }));

    // Undo restores the model and the checkbox, leaves the investment unchanged and runs again, a
    // second new request.
    undoManager.undo();
    EXPECT_FALSE(model->tradingScenarioSettings.detailStrategy->isStopLossActive);
    EXPECT_FALSE(tab.strategyViewController()->isStopLossActiveCheckbox()->isChecked());
    EXPECT_EQ(model->tradingScenarioSettings.detailScenario->initialInvestment, previousInvestment);
    EXPECT_EQ(provider->requests().size(), requestsBefore + 2);
    EXPECT_EQ(undoManager.redoActionName(), QStringLiteral("Strategy Change"));
}

TEST_F(ScenarioDetailTabTest, HiddenTabStoresNothingAndShownTabWritesItsDefaultsBack)
{
    tab.setDocumentModel(model);
    // Before the tab is shown, a change reaches neither the model nor the undo manager.
    tab.strategyViewController()->isStopLossActiveCheckbox()->click();
    EXPECT_FALSE(model->tradingScenarioSettings.detailStrategy.has_value());
    EXPECT_FALSE(undoManager.canUndo());

    auto fresh = std::make_shared<WorkspaceDocument::Model>();
    tab.show();
    // Once shown, a model without settings gets the tab's strategy and scenario written back as an
    // undoable step.
    tab.setDocumentModel(fresh);
    ASSERT_TRUE(fresh->tradingScenarioSettings.detailStrategy.has_value());
    EXPECT_FALSE(fresh->tradingScenarioSettings.detailStrategy->isStopLossActive);
    EXPECT_TRUE(fresh->tradingScenarioSettings.detailScenario.has_value());
    EXPECT_EQ(undoManager.undoActionName(), QStringLiteral("Strategy Change"));
}

TEST_F(ScenarioDetailTabTest, NothingToRunGreetsAndNoDocumentFallsBackToDefaults)
{
    tab.show();
    EXPECT_EQ(tab.summaryTextLabel()->text(), QString());
    // With no model and no equity, a run leaves the greeting instead of an empty summary.
    tab.runAnalysis();
    EXPECT_EQ(tab.summaryTextLabel()->text(), ScenarioViewController::greetingText());
    EXPECT_EQ(tab.strategy().targetBuySpread, InvestmentStrategy::defaultStrategy().targetBuySpread);
    tab.setScenario(model->tradingScenarioSettings.detailScenario.value());
    EXPECT_EQ(tab.scenario().quoteInterval, InvestmentScenario::defaultScenario().quoteInterval);

    // An equity whose provider is gone greets too.
    auto orphan = std::make_shared<QuoteProvider>()->equityInfo(QStringLiteral("XYZ"));
    tab.setCurrentEquity(orphan);
    EXPECT_EQ(tab.summaryTextLabel()->text(), ScenarioViewController::greetingText());
}

// Offline the fetch fails: the alert says why, and once it is answered the summary must not still claim to be
// loading. A quote service out of reach is told in the words of the equity pane's other tabs, in the alert and the
// summary alike, and not in the network's own words.
TEST_F(ScenarioDetailTabTest, FetchFailuresArePresentedAndTheSummarySaysThePricesCouldNotBeLoaded)
{
    const QString unreachable = QStringLiteral("The quote service cannot be reached.");
    // answer is what the provider returns; an empty message leaves the alert text unchecked;
    // summary is the text expected drawn in the label.
    struct Case {
        Result<QuoteFetchResult> answer;
        QString message;
        QString details; // all below the message
        QString summary;
    };
    for (auto& c : std::vector<Case>{
             {Result<QuoteFetchResult>::success(QuoteFetchResult{}),
              QStringLiteral("Fetch result does not satisfy the query."), QString(),
              ScenarioViewController::fetchErrorText()},
             {Result<QuoteFetchResult>::failure(QuoteProviderError::dataInconsistency(QStringLiteral("Bad bars."))),
              QString(), QString(), ScenarioViewController::fetchErrorText()},
             {Result<QuoteFetchResult>::failure(QuoteServiceUnreachable(QStringLiteral("Connection refused"))),
              unreachable, QStringLiteral("The equity's prices and events are shown once it answers again."),
              unreachable},
         }) {
        provider->setAnswer(QStringLiteral("ABC"), c.answer);
        tab.setDocumentModel(model);
        tab.setCurrentEquity(equity);
        tab.show();
        ASSERT_TRUE(spinUntil([&] { return !tab.findChildren<QMessageBox*>().isEmpty(); }));
        // Waits a little longer so that a second alert would have time to appear.
        spinFor(std::chrono::milliseconds(20));
        ASSERT_EQ(tab.findChildren<QMessageBox*>().size(), 1) << "one alert";
        QMessageBox* alert = tab.findChildren<QMessageBox*>().front();
        if (!c.message.isEmpty()) {
            EXPECT_EQ(alert->text(), c.message);
        }
        EXPECT_EQ(alert->informativeText(), c.details);
        EXPECT_EQ(tab.scenarioDataSource()->numberOfRows(), 0);
        // The alert is answered by deleting it; the summary must then say why nothing was loaded.
        delete alert;
        QLabel* summary = tab.summaryTextLabel();
        // Checks the pixels actually painted in the label's contents rectangle with its font, not
        // just its text().
        const QImage picture = grabWindow(&tab);
        EXPECT_TRUE(showsText(picture, rectInWindow(summary, summary->contentsRect()), c.summary, summary->font()))
            << summary->text().toStdString();
        // Hidden so the next case's show() starts a fresh run.
        tab.hide();
    }
}

// While the quote service cannot be reached, a failed fetch carries the quote cache's part of the period: the tab
// replays it only when it holds every session of the period, as it would the service's answer, and otherwise tells
// the failure.
TEST_F(ScenarioDetailTabTest, TheCachesPartIsReplayedOnlyWhenItHoldsTheWholePeriod)
{
    // The cache's part holds all four bars; only the span declared whole differs between cases.
    auto part = std::make_shared<QuoteFetchResult>();
    part->quotes = workedExampleBars();
    const auto offline = std::make_exception_ptr(QuoteServiceUnreachable(QStringLiteral("Connection refused")));
    struct Case {
        const char* name;
        DateRange whole; // the span the part holds whole
        int rows;
    };
    // From 2 to 6 January is the whole requested period and replays all five rows; a span ending
    // on 4 January is partial, so no rows and one alert.
    for (const Case& c : std::vector<Case>{{"every day of the period", {at(2024, 1, 2), at(2024, 1, 6)}, 5},
                                           {"up to Wednesday", {at(2024, 1, 2), at(2024, 1, 4)}, 0}}) {
        SCOPED_TRACE(c.name);
        provider->setAnswer(QStringLiteral("ABC"), Result<QuoteFetchResult>::failure(PartialFetchError(
                                                       offline, part, std::vector<DateRange>{c.whole})));
        tab.setDocumentModel(model);
        tab.setCurrentEquity(equity);
        tab.show();
        // Waits for whichever outcome comes first, a replay or an alert.
        ASSERT_TRUE(spinUntil([&] {
            return tab.scenarioDataSource()->numberOfRows() == 5 || !tab.findChildren<QMessageBox*>().isEmpty();
        }));
        spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(tab.scenarioDataSource()->numberOfRows(), c.rows);
        EXPECT_EQ(tab.findChildren<QMessageBox*>().size(), c.rows > 0 ? 0 : 1) << "an alert for the failure alone";
        // Removes any alert so the next case counts only its own.
        qDeleteAll(tab.findChildren<QMessageBox*>());
        tab.hide();
    }
}

TEST_F(ScenarioDetailTabTest, MakeBatchHandsOverThePanesValues)
{
    std::optional<InvestmentScenario> received;
    QObject::connect(&tab, &ScenarioDetailViewController::makeBatchRequested,
                     [&](const InvestmentScenario& scenario, const InvestmentStrategy&) { received = scenario; });
    tab.setDocumentModel(model);
    // The model alone supplies the values: the tab was never shown and no equity was set.
    tab.makeBatchButtonAction();
    ASSERT_TRUE(received);
    EXPECT_EQ(received->fromDateComponents.day, 2);
    EXPECT_EQ(received->quoteInterval, QuoteInterval::oneDay);
}

} // namespace
} // namespace quorvel
