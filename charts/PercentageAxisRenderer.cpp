#include "PercentageAxisRenderer.h"

#include <cmath>

namespace quorvel {

std::shared_ptr<PercentageAxisRenderer>
PercentageAxisRenderer::create(CombinedChartView& chart, CombinedChartView::AxisDependency dependency,
                               std::function<std::optional<double>()> openingValue)
{
    std::shared_ptr<PercentageAxisRenderer> renderer(
        new PercentageAxisRenderer(chart.axis(dependency), std::move(openingValue)));
    chart.axis(dependency).setValueFormatter(renderer);
    return renderer;
}

PercentageAxisRenderer::PercentageAxisRenderer(ChartAxis& axis, std::function<std::optional<double>()> openingValue)
    : YAxisRenderer(axis), m_openingValue(std::move(openingValue))
{
    m_percentageFormatter.setNumberStyle(NumberFormatter::Style::percent);
    m_percentageFormatter.setPositivePrefix(QStringLiteral("+"));
    m_percentageFormatter.setMinimumFractionDigits(2);
    // A label at the opening value (or a hair below it, after floating-point arithmetic) reads "+0.0%", not "-0.0%".
    m_percentageFormatter.setWritesRoundedNegativeAsZero(true);
}

void PercentageAxisRenderer::computeAxis(double minimum, double maximum)
{
    const std::optional<double> opening = m_openingValue();
    const bool withinTenPercent =
        opening && std::abs(minimum / *opening - 1) < 0.1 && std::abs(maximum / *opening - 1) < 0.1;
    const int fractionDigits = withinTenPercent ? 1 : 0;
    m_percentageFormatter.setMinimumIntegerDigits(1);
    m_percentageFormatter.setMinimumFractionDigits(fractionDigits);
    m_percentageFormatter.setMaximumFractionDigits(fractionDigits);
    YAxisRenderer::computeAxis(minimum, maximum);
}

QString PercentageAxisRenderer::stringForValue(double value, const ChartAxis&)
{
    // Without an opening value every label compares the value with itself (+0%, also at 0); a change from an
    // opening value of 0 has no percentage, so such labels stay empty rather than read "NaN" or infinity.
    const std::optional<double> opening = m_openingValue();
    const double change = opening ? value / *opening - 1 : 0;
    if (!std::isfinite(change))
        return QString();
    const Decimal ratio = Decimal::fromDouble(change);
    if (std::optional<QString> text = m_percentageFormatter.stringFromNumber(ratio))
        return *text;
    return QString::fromStdString(Decimal::fromDouble(value).toStdString());
}

} // namespace quorvel
