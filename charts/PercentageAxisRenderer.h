#pragma once

#include "AxisValueFormatter.h"
#include "CombinedChartView.h"
#include "NumberFormatter.h"
#include "YAxisRenderer.h"

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

// The percentage axis: each label is the change of its height against the opening value ("+5%",
// "-12%"), with one fraction digit when the whole axis lies within ±10 % of the opening value and none
// otherwise. It is its axis's label formatter.
class PercentageAxisRenderer : public YAxisRenderer, public AxisValueFormatter {
public:
    // `openingValue` is asked at every layout and label; it must not keep the chart alive.
    static std::shared_ptr<PercentageAxisRenderer> create(CombinedChartView& chart,
                                                          CombinedChartView::AxisDependency dependency,
                                                          std::function<std::optional<double>()> openingValue);

    const std::function<std::optional<double>()>& openingValue() const { return m_openingValue; }
    const NumberFormatter& percentageFormatter() const { return m_percentageFormatter; }

    void computeAxis(double minimum, double maximum) override;
    QString stringForValue(double value, const ChartAxis& axis) override;

private:
    PercentageAxisRenderer(ChartAxis& axis, std::function<std::optional<double>()> openingValue);

    std::function<std::optional<double>()> m_openingValue;
    NumberFormatter m_percentageFormatter;
};

} // namespace quorvel
