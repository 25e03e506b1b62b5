/*
 * Gives every scenario chart its common setup. One percentage formatter, made from the data
 * source, is installed on the x, left and right axes, and their axis lines are hidden. Each update
 * just has the combined chart lay out and draw again. Event colours map to fixed colours here,
 * with green taken from the gain colour.
 */
#include "ScenarioDataSourceChart.h"

#include "AxisValueFormatter.h"
#include "BaseChartView.h"
#include "CombinedChartView.h"
#include "Formatting.h"
#include "WeakCall.h"

namespace quorvel {

namespace {

// Every axis label is the data source's percentage text of the value.
class PercentageLabels : public AxisValueFormatter {
public:
    // Held weakly so the axes do not keep the data source alive; once it is gone every label is
    // empty.
    explicit PercentageLabels(std::weak_ptr<ScenarioDataSource> dataSource) : m_dataSource(std::move(dataSource)) {}

    QString stringForValue(double value, const ChartAxis&) override
    {
        return callIfAlive(m_dataSource, &ScenarioDataSource::stringForValue, value).value_or(QString());
    }

private:
    std::weak_ptr<ScenarioDataSource> m_dataSource;
};

} // namespace

// The formatter is built from the member, not the moved-from parameter, which works because
// m_dataSource is declared before m_axisValueFormatter.
ScenarioDataSourceChart::ScenarioDataSourceChart(std::shared_ptr<ScenarioDataSource> dataSource)
    : m_dataSource(std::move(dataSource)), m_axisValueFormatter(std::make_shared<PercentageLabels>(m_dataSource))
{
}

ScenarioDataSourceChart::~ScenarioDataSourceChart() = default;

void ScenarioDataSourceChart::configureChart(BaseChartView& chartView)
{
    CombinedChartView* chart = chartView.barLineChart();
    for (ChartAxis* axis : {&chart->chartXAxis(), &chart->leftAxis(), &chart->rightAxis()}) {
        axis->setDrawsAxisLine(false);
        axis->setValueFormatter(m_axisValueFormatter);
    }
}

void ScenarioDataSourceChart::updateChartData(BaseChartView& chartView)
{
    notifyDataChanged(*chartView.barLineChart());
}

void ScenarioDataSourceChart::notifyDataChanged(CombinedChartView& chart)
{
    chart.notifyDataSetChanged();
}

QColor ScenarioDataSourceChart::colour(ScenarioDataSource::EventColour colour)
{
    switch (colour) {
    case ScenarioDataSource::EventColour::white:
        return QColor(Qt::white);
    case ScenarioDataSource::EventColour::systemBlue:
        return QColor(0, 122, 255);
    case ScenarioDataSource::EventColour::systemGreen:
        return Formatting::gainColor();
    case ScenarioDataSource::EventColour::systemPurple:
        return QColor(175, 82, 222);
    case ScenarioDataSource::EventColour::systemYellow:
        return QColor(255, 204, 0);
    }
    // Reached only for a value outside the enumerators.
    return QColor(Qt::white);
}

} // namespace quorvel
