#include "ScenarioBatchDataSourceChart.h"

#include "BaseChartView.h"
#include "CombinedChartView.h"
#include "Formatting.h"

#include <map>

namespace quorvel {

namespace {

// QCustomPlot fills a bar series in one colour and lists every series in its legend: the strategy's bars
// are drawn again one series per colour, and the legend is made of empty series that only name a colour.
void drawBarColoursAndLegend(CombinedChartView& chart, const BarChartDataSet& strategy,
                             const std::vector<ScenarioBatchDataSourceChart::LegendEntry>& legendEntries)
{
    QCPBars* strategyBars = nullptr;
    for (int i = 0; i < chart.plottableCount(); ++i) {
        if (auto* bars = qobject_cast<QCPBars*>(chart.plottable(i))) {
            bars->removeFromLegend();
            if (bars->name() == strategy.label())
                strategyBars = bars;
        }
    }
    if (strategyBars) {
        std::map<QRgb, std::pair<QVector<double>, QVector<double>>> byColour;
        for (std::size_t i = 0; i < strategy.entries().size(); ++i) {
            auto& points = byColour[strategy.color(i).rgba()];
            points.first.append(strategy.entries()[i].x);
            points.second.append(strategy.entries()[i].y);
        }
        strategyBars->data()->clear();
        for (const auto& [rgba, points] : byColour) {
            auto* bars = new QCPBars(chart.xAxis, chart.yAxis);
            bars->removeFromLegend();
            bars->setWidth(strategyBars->width());
            bars->setPen(Qt::NoPen);
            bars->setBrush(QColor::fromRgba(rgba));
            bars->setData(points.first, points.second);
        }
    }
    for (const auto& entry : legendEntries) {
        auto* swatch = new QCPBars(chart.xAxis, chart.yAxis);
        swatch->setName(entry.label);
        swatch->setPen(Qt::NoPen);
        swatch->setBrush(entry.colour);
        swatch->addToLegend();
    }
    chart.replot(QCustomPlot::rpQueuedReplot);
}

} // namespace

ScenarioBatchDataSourceChart::ScenarioBatchDataSourceChart(std::shared_ptr<ScenarioBatchDataSource> dataSource)
    : ScenarioDataSourceChart(dataSource), m_batchDataSource(std::move(dataSource)),
      m_buyAndHoldPeriodReturnsDataSet(std::make_shared<BarChartDataSet>()),
      m_strategyPeriodReturnsDataSet(std::make_shared<BarChartDataSet>())
{
}

void ScenarioBatchDataSourceChart::configureChart(BaseChartView& chartView)
{
    ScenarioDataSourceChart::configureChart(chartView);
    chartView.setInteractiveDataSet(m_strategyPeriodReturnsDataSet);
    chartView.setNoninteractiveDataSets({m_buyAndHoldPeriodReturnsDataSet});
    m_buyAndHoldPeriodReturnsDataSet->setLabel(QStringLiteral("Buy & Hold Return"));
    m_buyAndHoldPeriodReturnsDataSet->setColors({QColor::fromRgbF(0, 0, 0, 0.25f)});
    m_strategyPeriodReturnsDataSet->setLabel(QStringLiteral("Strategy Return"));
    m_buyAndHoldPeriodReturnsDataSet->setDrawsValues(false);
    m_strategyPeriodReturnsDataSet->setDrawsValues(false);

    std::weak_ptr<ScenarioDataSource> weakDataSource = m_batchDataSource;
    chartView.tooltipProvider = [weakDataSource](int index) {
        if (const auto dataSource = weakDataSource.lock())
            return AttributedText(static_cast<ScenarioBatchDataSource&>(*dataSource).tooltipText(index));
        return AttributedText();
    };
}

void ScenarioBatchDataSourceChart::updateChartData(BaseChartView& chartView)
{
    CombinedChartView* chart = chartView.barLineChart();
    const auto& results = m_batchDataSource->results();
    std::vector<ChartDataEntry> buyAndHold;
    std::vector<ChartDataEntry> strategy;
    QList<QColor> colours;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const double x = static_cast<double>(i);
        buyAndHold.push_back({x - 0.1, results[i].buyAndHoldReturn.toDouble()});
        strategy.push_back({x, results[i].strategyPeriodReturn.toDouble()});
        // A return of exactly zero is not a gain.
        colours.append(results[i].strategyPeriodReturn > Decimal(0) ? Formatting::gainColor()
                                                                    : Formatting::lossColor());
    }
    m_buyAndHoldPeriodReturnsDataSet->replaceEntries(std::move(buyAndHold));
    m_strategyPeriodReturnsDataSet->replaceEntries(std::move(strategy));
    m_strategyPeriodReturnsDataSet->setColors(colours);

    chart->chartXAxis().setAxisMinimum(-0.5);
    chart->chartXAxis().setAxisMaximum(static_cast<double>(results.size()) - 0.5);

    m_legendEntries = {{m_buyAndHoldPeriodReturnsDataSet->label(), m_buyAndHoldPeriodReturnsDataSet->color(0)},
                       {QString(), Formatting::gainColor()},
                       {m_strategyPeriodReturnsDataSet->label(), Formatting::lossColor()}};

    auto data = std::make_shared<CombinedChartData>();
    data->barData = std::make_shared<ChartData>(
        std::vector<std::shared_ptr<ChartDataSet>>{m_buyAndHoldPeriodReturnsDataSet, m_strategyPeriodReturnsDataSet});
    chart->setData(std::move(data));
    notifyDataChanged(*chart);
    drawBarColoursAndLegend(*chart, *m_strategyPeriodReturnsDataSet, m_legendEntries);
}

} // namespace quorvel
