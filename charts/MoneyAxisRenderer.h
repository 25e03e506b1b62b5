#pragma once

#include "AxisValueFormatter.h"
#include "CombinedChartView.h"
#include "DecimalNumberFormatter.h"
#include "YAxisRenderer.h"

#include <memory>

namespace quorvel {

// The money axis: before the labels are placed it picks a scale from the axis maximum (none, K, M, B
// or T), so that no label step is finer than the digits shown; then it writes each label with its
// currency formatter, the scale's word in the locale's short compact notation next to the number, in front
// of the formatter's own suffix ("$1.5M", "($250.0K)", "‏١٫٥ مليون ر.س.‏").
// It is its axis's label formatter.
class MoneyAxisRenderer : public YAxisRenderer, public AxisValueFormatter {
public:
    // A renderer for the chart's axis of that side, installed as that axis's label formatter (the caller
    // installs it as the axis's renderer). Its formatter is a plain DecimalNumberFormatter.
    static std::shared_ptr<MoneyAxisRenderer> create(CombinedChartView& chart,
                                                     CombinedChartView::AxisDependency dependency);

    const DecimalNumberFormatter& currencyFormatter() const { return m_currencyFormatter; }
    // Installs the formatter and remembers its prefixes and suffixes as they are now, so that the scale words
    // put next to them never pile up.
    void setCurrencyFormatter(const DecimalNumberFormatter& formatter);
    const QString& positiveSuffix() const { return m_positiveSuffix; }
    const QString& negativeSuffix() const { return m_negativeSuffix; }

    void computeAxis(double minimum, double maximum) override;
    QString stringForValue(double value, const ChartAxis& axis) override;

private:
    explicit MoneyAxisRenderer(ChartAxis& axis) : YAxisRenderer(axis) {}

    DecimalNumberFormatter m_currencyFormatter;
    QString m_positivePrefix;
    QString m_negativePrefix;
    QString m_positiveSuffix;
    QString m_negativeSuffix;
};

} // namespace quorvel
