#pragma once

#include "AttributedText.h"
#include "LineChartDataSet.h"
#include "ScenarioDataSourceChart.h"
#include "ScenarioDetailDataSource.h"

#include <memory>
#include <vector>

#include <QColor>

namespace quorvel {

// The single-scenario chart: the strategy's and buy and hold's returns over the quotes of the period, thinned
// to about the chart's resolution, and one coloured marker per ledger entry (the interactive data set, with
// a tooltip describing the entry). Chart index i is quote i. Returns are fractions of the opening amount.
class ScenarioDetailDataSourceChart : public ScenarioDataSourceChart {
public:
    static constexpr double markerRadius = 8;

    explicit ScenarioDetailDataSourceChart(std::shared_ptr<ScenarioDetailDataSource> dataSource);

    const std::shared_ptr<ScenarioDetailDataSource>& detailDataSource() const { return m_detailDataSource; }
    // Made empty with the chart and reused for every run.
    const std::shared_ptr<LineChartDataSet>& transactionsDataSet() const { return m_transactionsDataSet; }
    const std::shared_ptr<LineChartDataSet>& portfolioValueDataSet() const { return m_portfolioValueDataSet; }
    const std::shared_ptr<LineChartDataSet>& buyAndHoldValuesDataSet() const { return m_buyAndHoldValuesDataSet; }
    // One colour per marker, by its event.
    const std::vector<QColor>& markerColours() const { return m_markerColours; }

    void configureChart(BaseChartView& chartView) override;
    // Without a complete run (after a reset or a failed run) leaves the chart as it is.
    void updateChartData(BaseChartView& chartView) override;

    // "Buy (98 @ $10.20); net gain/loss: +0.00%" and the entry's date on a second line; empty for an index
    // without a ledger entry.
    AttributedText tooltipText(int chartIndex) const;

private:
    const std::shared_ptr<ScenarioDetailDataSource> m_detailDataSource;
    const std::shared_ptr<LineChartDataSet> m_transactionsDataSet;
    const std::shared_ptr<LineChartDataSet> m_portfolioValueDataSet;
    const std::shared_ptr<LineChartDataSet> m_buyAndHoldValuesDataSet;
    std::vector<QColor> m_markerColours;
};

} // namespace quorvel
