#pragma once

#include <qcustomplot.h>

#include <QColor>
#include <QImage>
#include <QRect>

#include <vector>

namespace quorvel {

// A line graph that fills down to the value axis's zero line, like QCPGraph, and fills a run of graphs drawn one
// after another in the same colour in one pass.
//
// Hundreds of stacked half-transparent bands, each filled down to the axis, paint every pixel under the top band
// once per band below which it lies. Blending one colour over a pixel again and again gives the same result in
// any order, and depends only on how many times it was blended: so the first graph of such a run counts, for each
// pixel, how many of the run's fills cover it, and paints each pixel once with the colour that many fills compose
// to. The run's other graphs then draw only their lines, which are of the fill's colour, so drawing them after
// every fill instead of between them changes nothing. Pixels are those of drawing each fill alone, but for
// rounding; a device that is not a raster image (a PDF) gets the fills one by one.
//
// A line wider than a pixel with more points than its plot is wide (a daily line over decades) is drawn as the
// area its pen covers, filled as one polygon: the rectangles along its segments and the bevels between them,
// traced slice by slice of a quarter pixel through the highest and lowest points they reach. Stroked as one
// path, a line that swings within a column folds its outline over itself there, and the rasteriser pays fold by
// fold (a tenth of a second for a line that swings every day of twenty years); the area costs a polygon of a few
// points a slice and looks the same.
class StackedFillGraph : public QCPGraph {
    Q_OBJECT
public:
    StackedFillGraph(QCPAxis* keyAxis, QCPAxis* valueAxis);

protected:
    void drawFill(QCPPainter* painter, QVector<QPointF>* lines) const override;
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;

private:
    // Whether this graph's fill can be counted with others: a solid, unantialiased fill down to the zero line of
    // a linear, vertical value axis, a plain line of the fill's colour, and nothing that makes QCPGraph skip it.
    bool countsFill() const;
    // Fills the area a dense line covers (see the class comment); false when the line is not such a line, or the
    // device or pen needs the line stroked (a PDF, a dashed pen, caps or joins other than square and bevelled).
    bool fillDenseLine(QCPPainter* painter, const QVector<QPointF>& lines) const;
    // Whether `next`, the graph drawn right after this one, fills in the same run.
    bool sharesFillWith(const StackedFillGraph& next) const;
    // The graph drawn right before or after this one in its layer, when it is one of these.
    const StackedFillGraph* neighbour(int step) const;
    // Adds the fill polygons of this graph, with its lines `lines`, to the per-column coverage of `area`.
    void addCoverage(const QVector<QPointF>& lines, const QTransform& toDevice, const QRect& area,
                     std::vector<int>& coverage, std::vector<std::vector<double>>& crossings) const;
};

} // namespace quorvel
