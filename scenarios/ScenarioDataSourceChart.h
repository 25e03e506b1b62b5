#pragma once

#include "ScenarioDataSource.h"

#include <memory>

#include <QColor>

namespace quorvel {

class AxisValueFormatter;
class BaseChartView;
class CombinedChartView;

// The chart half of a scenario data source: sets up a scenario tab's chart once and rebuilds its data after
// every run, from what the data source holds. The base labels every axis with the data source's percentage
// text and draws no axis lines. Main thread only.
class ScenarioDataSourceChart : public std::enable_shared_from_this<ScenarioDataSourceChart> {
public:
    explicit ScenarioDataSourceChart(std::shared_ptr<ScenarioDataSource> dataSource);
    ScenarioDataSourceChart(const ScenarioDataSourceChart&) = delete;
    ScenarioDataSourceChart& operator=(const ScenarioDataSourceChart&) = delete;
    virtual ~ScenarioDataSourceChart();

    const std::shared_ptr<ScenarioDataSource>& dataSource() const { return m_dataSource; }
    // The formatter installed on the x, left and right axes.
    const std::shared_ptr<AxisValueFormatter>& axisValueFormatter() const { return m_axisValueFormatter; }

    // Once, when the tab's view is built.
    virtual void configureChart(BaseChartView& chartView);
    // After every run, successful or not.
    virtual void updateChartData(BaseChartView& chartView);

    // The platform colour of an event's glyph and chart marker.
    static QColor colour(ScenarioDataSource::EventColour colour);

protected:
    // The chart lays out and draws its data again.
    static void notifyDataChanged(CombinedChartView& chart);

private:
    const std::shared_ptr<ScenarioDataSource> m_dataSource;
    const std::shared_ptr<AxisValueFormatter> m_axisValueFormatter;
};

} // namespace quorvel
