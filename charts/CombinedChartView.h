#pragma once

#include "ChartAxis.h"
#include "ChartViewBase.h"
#include "CombinedChartData.h"
#include "YAxisRenderer.h"

#include <memory>
#include <vector>

#include <qcustomplot.h>

namespace quorvel {

// The chart of line, candle and bar data over one x axis with a value axis on each side, drawn by
// QCustomPlot. A click on an entry of a data set that may highlight selects it; a double click, with
// double-click zoom on, zooms when scaling is on and tells the delegate in either case. The right axis
// always spans the left axis's range.
class CombinedChartView : public QCustomPlot, public ChartViewBase {
    Q_OBJECT
public:
    enum class AxisDependency { left, right };

    explicit CombinedChartView(QWidget* parent = nullptr);
    ~CombinedChartView() override;

    QWidget* widget() override { return this; }

    const std::shared_ptr<CombinedChartData>& data() const { return m_data; }
    void setData(std::shared_ptr<CombinedChartData> data);
    bool hasData() const override { return m_data != nullptr; }
    // Whether the data holds a point to draw. Data whose sets are all empty (an equity without a price on
    // any day of the range) is drawn as no data: axes scaled to nothing would only show made-up labels.
    bool hasEntries() const;
    void clearData() override { setData(nullptr); }
    void notifyDataSetChanged() override;

    ChartAxis& chartXAxis() { return *m_xAxis; }
    ChartAxis& leftAxis() { return *m_leftAxis; }
    ChartAxis& rightAxis() { return *m_rightAxis; }
    ChartAxis& axis(AxisDependency dependency) { return dependency == AxisDependency::left ? leftAxis() : rightAxis(); }

    // Replaceable renderers of the two value axes; the chart keeps them as long as it lives.
    std::shared_ptr<YAxisRenderer> axisRenderer(AxisDependency dependency) { return axis(dependency).renderer(); }
    void setAxisRenderer(AxisDependency dependency, std::shared_ptr<YAxisRenderer> renderer);

    bool isScaleXEnabled() const { return m_scaleXEnabled; }
    bool isScaleYEnabled() const { return m_scaleYEnabled; }
    void setScaleEnabled(bool enabled) { m_scaleXEnabled = m_scaleYEnabled = enabled; }
    bool isDoubleClickToZoomEnabled() const { return m_doubleClickToZoom; }
    void setDoubleClickToZoomEnabled(bool enabled) { m_doubleClickToZoom = enabled; }

    // The margin around the plot, in points.
    double minOffset() const { return m_minOffset; }
    void setMinOffset(double offset);
    bool drawsBorders() const { return m_drawsBorders; }
    void setDrawsBorders(bool draws);
    QColor borderColor() const { return m_borderColor; }
    void setBorderColor(const QColor& color);
    double borderWidth() const { return m_borderWidth; }
    void setBorderWidth(double width);
    bool isLegendEnabled() const { return m_legendEnabled; }
    void setLegendEnabled(bool enabled);
    bool drawsGridBackground() const { return m_drawsGridBackground; }
    void setDrawsGridBackground(bool draws);
    QColor gridBackgroundColor() const { return m_gridBackgroundColor; }
    void setGridBackgroundColor(const QColor& color);

    std::optional<Highlight> highlightForPoint(QPointF point) const override;

    // The x and y of chart coordinates in this view's coordinates (valid once the chart was laid out).
    QPointF pixelForValues(double x, double y, AxisDependency dependency = AxisDependency::left) const;

    // A label drawn at the top of the plot for a line of the x axis, where the last paint put it.
    struct PlacedLabel {
        QString text;
        QRectF rect;
        QFont font;
        QColor color;
    };
    // Labels that would be cut by the plot's edge or run into a neighbour are left out; their lines stay.
    const std::vector<PlacedLabel>& xLimitLineLabels() const { return m_xLimitLabels; }

protected:
    void highlightChanged() override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    class Overlay;

    void layoutChanged();
    // Puts the legend into its row below the plot while it is shown, and takes the row away otherwise.
    void placeLegend();
    void updateAxisRanges();
    void updateMargins();
    const ChartDataSet* dataSetFor(const Highlight& highlight) const;

    std::shared_ptr<CombinedChartData> m_data;
    std::unique_ptr<ChartAxis> m_xAxis;
    std::unique_ptr<ChartAxis> m_leftAxis;
    std::unique_ptr<ChartAxis> m_rightAxis;
    Overlay* m_overlay = nullptr;         // owned by the plot's layer
    QCPLayoutGrid* m_legendRow = nullptr; // the legend's row below the plot; owned by the plot's layout while shown
    bool m_scaleXEnabled = true;
    bool m_scaleYEnabled = true;
    bool m_doubleClickToZoom = false;
    double m_minOffset = 10;
    bool m_drawsBorders = false;
    QColor m_borderColor = Qt::black;
    double m_borderWidth = 1;
    bool m_legendEnabled = true;
    bool m_drawsGridBackground = false;
    QColor m_gridBackgroundColor = QColor(240, 240, 240);
    QPointF m_pressPosition;
    bool m_ignoreNextRelease = false;
    std::vector<PlacedLabel> m_xLimitLabels;
};

} // namespace quorvel
