#pragma once

#include "AttributedText.h"
#include "BarChartDataSet.h"
#include "ScenarioBatchDataSource.h"
#include "ScenarioDataSourceChart.h"

#include <memory>
#include <vector>

#include <QColor>
#include <QString>

namespace quorvel {

// The batch chart: per result, a buy-and-hold bar slightly left of and behind the strategy's bar, the
// strategy's bars green for a gain and red otherwise, with a tooltip per strategy bar. Chart index i is
// result i and table row i.
class ScenarioBatchDataSourceChart : public ScenarioDataSourceChart {
public:
    struct LegendEntry {
        QString label;
        QColor colour;

        friend bool operator==(const LegendEntry&, const LegendEntry&) = default;
    };

    explicit ScenarioBatchDataSourceChart(std::shared_ptr<ScenarioBatchDataSource> dataSource);

    const std::shared_ptr<ScenarioBatchDataSource>& batchDataSource() const { return m_batchDataSource; }
    const std::shared_ptr<BarChartDataSet>& buyAndHoldPeriodReturnsDataSet() const
    {
        return m_buyAndHoldPeriodReturnsDataSet;
    }
    const std::shared_ptr<BarChartDataSet>& strategyPeriodReturnsDataSet() const
    {
        return m_strategyPeriodReturnsDataSet;
    }
    // The legend of the latest rebuild: buy and hold, then a green and a red square and "Strategy Return".
    const std::vector<LegendEntry>& legendEntries() const { return m_legendEntries; }

    void configureChart(BaseChartView& chartView) override;
    void updateChartData(BaseChartView& chartView) override;

private:
    const std::shared_ptr<ScenarioBatchDataSource> m_batchDataSource;
    const std::shared_ptr<BarChartDataSet> m_buyAndHoldPeriodReturnsDataSet;
    const std::shared_ptr<BarChartDataSet> m_strategyPeriodReturnsDataSet;
    std::vector<LegendEntry> m_legendEntries;
};

} // namespace quorvel
