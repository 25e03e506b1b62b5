#pragma once

#include "ChartData.h"
#include "ChartViewBase.h"

#include <memory>

#include <QWidget>

namespace quorvel {

// A pie of the first data set of its data, drawn with QPainter: one slice per entry, clockwise from
// the top, in the set's colours; a highlighted slice moves outward. A click on a slice of a set that
// may highlight selects it.
class PieChartView : public QWidget, public ChartViewBase {
    Q_OBJECT
public:
    explicit PieChartView(QWidget* parent = nullptr);

    QWidget* widget() override { return this; }

    const std::shared_ptr<ChartData>& data() const { return m_data; }
    void setData(std::shared_ptr<ChartData> data);
    bool hasData() const override { return m_data != nullptr; }
    void clearData() override { setData(nullptr); }
    void notifyDataSetChanged() override { update(); }

    std::optional<Highlight> highlightForPoint(QPointF point) const override;

protected:
    void highlightChanged() override { update(); }
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF pieRect() const;
    const ChartDataSet* dataSet() const;

    std::shared_ptr<ChartData> m_data;
    QPointF m_pressPosition;
};

} // namespace quorvel
