#include "MoneyAxisRenderer.h"

#include "ChartAxis.h"

#include <cmath>

namespace quorvel {

namespace {

struct Scale {
    double factor;
    int fractionDigits;
    const char* letter;
};

// Chosen by the magnitude of the axis maximum alone; below 1,000 (and for NaN) the amounts are unscaled.
Scale scaleFor(double maximum)
{
    const double magnitude = std::abs(maximum);
    if (magnitude >= 1e12)
        return {1e12, 1, "T"};
    if (magnitude >= 1e9)
        return {1e9, 1, "B"};
    if (magnitude >= 1e6)
        return {1e6, 1, "M"};
    if (magnitude >= 1e3)
        return {1e3, 1, "K"};
    return {1, 2, ""};
}

} // namespace

std::shared_ptr<MoneyAxisRenderer> MoneyAxisRenderer::create(CombinedChartView& chart,
                                                             CombinedChartView::AxisDependency dependency)
{
    std::shared_ptr<MoneyAxisRenderer> renderer(new MoneyAxisRenderer(chart.axis(dependency)));
    chart.axis(dependency).setValueFormatter(renderer);
    return renderer;
}

void MoneyAxisRenderer::setCurrencyFormatter(const DecimalNumberFormatter& formatter)
{
    m_currencyFormatter = formatter;
    m_positiveSuffix = formatter.positiveSuffix();
    m_negativeSuffix = formatter.negativeSuffix();
}

void MoneyAxisRenderer::computeAxis(double minimum, double maximum)
{
    const Scale scale = scaleFor(maximum);
    axis().setGranularity(scale.factor / std::pow(10.0, scale.fractionDigits));
    YAxisRenderer::computeAxis(minimum, maximum);
    const QString letter = QString::fromLatin1(scale.letter);
    m_currencyFormatter.setMultiplier(Decimal(1) / Decimal::fromDouble(scale.factor));
    m_currencyFormatter.setMinimumFractionDigits(scale.fractionDigits);
    m_currencyFormatter.setMaximumFractionDigits(scale.fractionDigits);
    m_currencyFormatter.setPositiveSuffix(letter + m_positiveSuffix);
    m_currencyFormatter.setNegativeSuffix(letter + m_negativeSuffix);
}

QString MoneyAxisRenderer::stringForValue(double value, const ChartAxis&)
{
    const Decimal number = Decimal::fromDouble(value);
    return m_currencyFormatter.stringFromNumber(number).value_or(QString::fromStdString(number.toStdString()));
}

} // namespace quorvel
