#pragma once

#include "AxisValueFormatter.h"
#include "ChartLimitLine.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QColor>
#include <QFont>

class QCPAxis;

namespace quorvel {

class YAxisRenderer;

// One axis of a combined chart (the x axis, or the left or right value axis) over a QCustomPlot axis:
// what is drawn, where the labels go and what they say, and the axis's limit lines. The chart owns its
// axes; changes take effect at the chart's next drawing.
class ChartAxis {
public:
    // `changed` is how the axis asks its chart to lay out and draw again.
    ChartAxis(QCPAxis* axis, std::function<void()> changed);
    ChartAxis(const ChartAxis&) = delete;
    ChartAxis& operator=(const ChartAxis&) = delete;
    ~ChartAxis();

    QCPAxis* qcpAxis() const { return m_axis; }

    bool drawsLabels() const { return m_drawsLabels; }
    void setDrawsLabels(bool draws);
    bool drawsGridLines() const { return m_drawsGridLines; }
    void setDrawsGridLines(bool draws);
    bool drawsAxisLine() const { return m_drawsAxisLine; }
    void setDrawsAxisLine(bool draws);
    QFont labelFont() const;
    void setLabelFont(const QFont& font);
    QColor labelColor() const;
    void setLabelColor(const QColor& color);

    // The smallest step between two labels; none when 0.
    double granularity() const { return m_granularity; }
    void setGranularity(double granularity) { m_granularity = granularity; }
    // How many labels the axis aims at.
    int labelCount() const { return m_labelCount; }
    void setLabelCount(int count) { m_labelCount = count; }

    // Fixed ends of the axis; unset, the chart fits the axis to its data.
    std::optional<double> axisMinimum() const { return m_axisMinimum; }
    void setAxisMinimum(std::optional<double> minimum);
    std::optional<double> axisMaximum() const { return m_axisMaximum; }
    void setAxisMaximum(std::optional<double> maximum);

    // Gives the text of every label; the value's shortest text without one.
    const std::shared_ptr<AxisValueFormatter>& valueFormatter() const { return m_valueFormatter; }
    void setValueFormatter(std::shared_ptr<AxisValueFormatter> formatter) { m_valueFormatter = std::move(formatter); }
    QString labelText(double value) const;

    // The renderer that computes the label positions of a value axis; none on the x axis.
    const std::shared_ptr<YAxisRenderer>& renderer() const { return m_renderer; }
    void setRenderer(std::shared_ptr<YAxisRenderer> renderer) { m_renderer = std::move(renderer); }

    // The label positions of the last computation.
    const std::vector<double>& entries() const { return m_entries; }
    // The library's computation of label positions between two values: labelCount() steps rounded to
    // 1, 2, 2.5 or 5 times a power of ten, never finer than the granularity.
    void computeEntries(double minimum, double maximum);
    // The renderer's computation when there is one, else computeEntries().
    void computeAxis(double minimum, double maximum);

    const std::vector<ChartLimitLine>& limitLines() const { return m_limitLines; }
    void addLimitLine(const ChartLimitLine& line);
    // The lines in order, with one announcement of the change for all of them.
    void addLimitLines(const std::vector<ChartLimitLine>& lines);
    void removeLimitLine(size_t index);
    void removeAllLimitLines();

private:
    QCPAxis* m_axis;
    std::function<void()> m_changed;
    bool m_drawsLabels = true;
    bool m_drawsGridLines = true;
    bool m_drawsAxisLine = true;
    double m_granularity = 0;
    int m_labelCount = 6;
    std::optional<double> m_axisMinimum;
    std::optional<double> m_axisMaximum;
    std::shared_ptr<AxisValueFormatter> m_valueFormatter;
    std::shared_ptr<YAxisRenderer> m_renderer;
    std::vector<double> m_entries;
    std::vector<ChartLimitLine> m_limitLines;
};

} // namespace quorvel
