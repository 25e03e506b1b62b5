#pragma once

#include "ChartData.h"
#include "ChartViewBase.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <QWidget>

namespace quorvel {

// A pie of the first data set of its data, drawn with QPainter: one slice per entry, clockwise from
// the top, in the set's colours, around a hole that shows what lies behind the chart; a highlighted slice
// moves outward. Each slice with a value carries its entry's label and, when the set draws values, its
// value (or its share of the whole in per cent) through the value formatter, in white on the slice. A click
// on a slice of a set that may highlight selects it.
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

    // The hole's radius as a fraction of the pie's (0: a full pie).
    double holeRadiusPercent() const { return m_holeRadiusPercent; }
    void setHoleRadiusPercent(double fraction);
    // Whether slice values are shares of the whole in per cent (0 to 100) rather than the entries' values.
    bool usesPercentValues() const { return m_usesPercentValues; }
    void setUsesPercentValues(bool uses);
    // The text of a slice value; without one, the value with up to two fraction digits.
    void setValueFormatter(std::function<QString(double)> formatter);
    // Whether the entries' labels are drawn on their slices.
    bool drawsEntryLabels() const { return m_drawsEntryLabels; }
    void setDrawsEntryLabels(bool draws);

    // Where the pie sits in this view, and where the label and value of an entry are drawn (an empty
    // rectangle for an entry that draws nothing), in this view's coordinates.
    QRectF pieRect() const;
    QRectF entryLabelRect(size_t index) const;
    QFont entryLabelFont() const;
    // The entries whose labels are drawn, placed larger slices first: in the middle of the slice, or where that
    // is too narrow for the label, with a line for each word of the name, or further along the slice with the
    // whole label on it. A label that finds no place that stays between the hole and the rim and clear of those
    // already placed is left out (its slice still highlights under the mouse).
    std::vector<size_t> drawnLabelEntries() const;

protected:
    void highlightChanged() override { update(); }
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    const ChartDataSet* dataSet() const;
    // The lines drawn on an entry's slice: its label and its value text, each when there is one. `total` is the
    // sum of the positive values, which a percentage is of.
    QStringList entryTexts(size_t index) const;
    QStringList entryTexts(size_t index, double total) const;
    // Clockwise from the top, in degrees; from the slice's start and sweep where they are known.
    double preferredLabelAngle(size_t index) const;
    static double preferredLabelAngle(std::pair<double, double> slice);
    QPointF entryLabelCentre(size_t index, double angle) const;
    QRectF labelRectAt(size_t index, double angle, const QStringList& texts) const;
    bool fitsRing(const QRectF& label) const;
    bool liesOnSlice(const QRectF& label, double start, double sweep) const;
    struct LabelPlacement {
        size_t index;
        QRectF rect;
        QStringList lines;
    };
    // Each drawn label's entry, rectangle and lines, by entry.
    std::vector<LabelPlacement> labelPlacements() const;

    std::shared_ptr<ChartData> m_data;
    QPointF m_pressPosition;
    double m_holeRadiusPercent = 0;
    bool m_usesPercentValues = false;
    bool m_drawsEntryLabels = true;
    std::function<QString(double)> m_valueFormatter;
};

} // namespace quorvel
