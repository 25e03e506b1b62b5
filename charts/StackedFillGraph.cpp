#include "StackedFillGraph.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {

namespace {

// The premultiplied pixel that `count` fills of `colour` compose to over a transparent one, for each count from
// 0 to `most`, blended as the painter blends them. The pixel stops changing after a few fills; the table stops
// there, and its last value stands for any higher count.
std::vector<QRgb> composedColours(const QColor& colour, std::size_t most)
{
    std::vector<QRgb> table{qPremultiply(qRgba(0, 0, 0, 0))};
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    pixel.fill(Qt::transparent);
    while (table.size() <= most) {
        {
            QPainter painter(&pixel);
            painter.fillRect(QRect(0, 0, 1, 1), colour);
        }
        const QRgb composed = reinterpret_cast<const QRgb*>(pixel.constScanLine(0))[0];
        if (composed == table.back())
            break;
        table.push_back(composed);
    }
    return table;
}

// The first index whose pixel centre (index + 0.5) lies at or after `position`.
int firstCentreFrom(double position)
{
    return static_cast<int>(std::ceil(position - 0.5));
}

// The area a wide pen covers along a line, in thin vertical slices: in each slice, the highest and lowest point
// the pen reaches and where, and its top and bottom on each side of the slice. Its outline runs through the tops
// left to right and back through the bottoms: the band's own outline where the line is straight, and no less
// than its swings reach where it folds.
class LineEnvelope {
public:
    // Slices of a quarter of a pixel, from `left` to `right`.
    static constexpr int kSlicesPerPixel = 4;

    LineEnvelope(double left, double right, double radius)
        : left_(left), slices_(static_cast<std::size_t>(std::ceil((right - left) * kSlicesPerPixel))),
          radius_(radius), top_(slices_), bottom_(slices_), sideTop_(slices_ + 1), sideBottom_(slices_ + 1)
    {
        clear();
    }

    void clear()
    {
        std::fill(top_.begin(), top_.end(), Reach{kNone, 0});
        std::fill(bottom_.begin(), bottom_.end(), Reach{-kNone, 0});
        std::fill(sideTop_.begin(), sideTop_.end(), kNone);
        std::fill(sideBottom_.begin(), sideBottom_.end(), -kNone);
    }

    // Adds a run of points, as a pen with square caps and bevelled joins covers it: a rectangle along each
    // segment, as wide as the pen, the first and last half the pen's width longer at the run's ends, and the
    // triangle a bevel fills where two segments meet. No point of `run` repeats the one before it.
    void addRun(const std::vector<QPointF>& run)
    {
        if (run.size() == 1) {
            // A point, drawn as a square cap on either side of it.
            const QPointF corner(radius_, radius_);
            addBox(run.front() - corner, run.front() + QPointF(radius_, -radius_), run.front() + corner,
                   run.front() + QPointF(-radius_, radius_));
            return;
        }
        QPointF previousAcross;
        for (std::size_t i = 0; i + 1 < run.size(); ++i) {
            const QPointF a = run[i], b = run[i + 1];
            const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
            const QPointF along((b.x() - a.x()) / length * radius_, (b.y() - a.y()) / length * radius_);
            const QPointF across(-along.y(), along.x());
            const QPointF start = i == 0 ? a - along : a;
            const QPointF end = i + 2 == run.size() ? b + along : b;
            addBox(start + across, end + across, end - across, start - across);
            if (i > 0) {
                addEdge(a + previousAcross, a + across);
                addEdge(a - previousAcross, a - across);
            }
            previousAcross = across;
        }
    }

    QPolygonF outline() const
    {
        QPolygonF outline;
        std::size_t from = 0;
        while (from < slices_ && top_[from].y == kNone)
            ++from;
        std::size_t end = slices_;
        while (end > from && top_[end - 1].y == kNone)
            --end;
        for (std::size_t s = from; s < end; ++s) {
            if (sideTop_[s] != kNone)
                outline << QPointF(sideX(s), sideTop_[s]);
            if (top_[s].y != kNone)
                outline << QPointF(top_[s].x, top_[s].y);
        }
        if (from < end) {
            if (sideTop_[end] != kNone)
                outline << QPointF(sideX(end), sideTop_[end]);
            if (sideBottom_[end] != -kNone)
                outline << QPointF(sideX(end), sideBottom_[end]);
        }
        for (std::size_t s = end; s-- > from;) {
            if (bottom_[s].y != -kNone)
                outline << QPointF(bottom_[s].x, bottom_[s].y);
            if (sideBottom_[s] != -kNone)
                outline << QPointF(sideX(s), sideBottom_[s]);
        }
        return outline;
    }

private:
    static constexpr double kNone = std::numeric_limits<double>::infinity();
    struct Reach {
        double y;
        double x;
    };

    double sideX(std::size_t side) const { return left_ + static_cast<double>(side) / kSlicesPerPixel; }
    double right() const { return sideX(slices_); }
    // The slice that holds `x`, which lies between the envelope's left and right.
    std::size_t sliceOf(double x) const
    {
        return std::min(static_cast<std::size_t>((x - left_) * kSlicesPerPixel), slices_ - 1);
    }

    void reach(std::size_t slice, double x, double y)
    {
        if (y < top_[slice].y)
            top_[slice] = {y, x};
        if (y > bottom_[slice].y)
            bottom_[slice] = {y, x};
    }

    void reachSide(std::size_t side, double y)
    {
        sideTop_[side] = std::min(sideTop_[side], y);
        sideBottom_[side] = std::max(sideBottom_[side], y);
    }

    void addBox(QPointF a, QPointF b, QPointF c, QPointF d)
    {
        addEdge(a, b);
        addEdge(b, c);
        addEdge(c, d);
        addEdge(d, a);
    }

    // A straight edge reaches, in each slice it crosses, its heights where it enters and leaves the slice, and
    // its height at each side it crosses.
    void addEdge(QPointF a, QPointF b)
    {
        if (b.x() < a.x())
            std::swap(a, b);
        const double left = std::max(a.x(), left_);
        const double right = std::min(b.x(), this->right());
        if (!(left <= right))
            return;
        const double firstSide = std::ceil((left - left_) * kSlicesPerPixel);
        const double lastSide = std::floor((right - left_) * kSlicesPerPixel);
        if (b.x() == a.x()) {
            reach(sliceOf(a.x()), a.x(), a.y());
            reach(sliceOf(a.x()), a.x(), b.y());
            if (firstSide == lastSide) {
                reachSide(static_cast<std::size_t>(firstSide), a.y());
                reachSide(static_cast<std::size_t>(firstSide), b.y());
            }
            return;
        }
        const auto heightAt = [&](double x) { return a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x()); };
        for (std::size_t slice = sliceOf(left), last = sliceOf(right); slice <= last; ++slice) {
            const double enters = std::max(left, sideX(slice));
            const double leaves = std::min(right, sideX(slice + 1));
            reach(slice, enters, heightAt(enters));
            reach(slice, leaves, heightAt(leaves));
        }
        for (double side = firstSide; side <= lastSide; ++side)
            reachSide(static_cast<std::size_t>(side), heightAt(sideX(static_cast<std::size_t>(side))));
    }

    double left_;
    std::size_t slices_;
    double radius_;
    std::vector<Reach> top_;
    std::vector<Reach> bottom_;
    std::vector<double> sideTop_;
    std::vector<double> sideBottom_;
};

} // namespace

StackedFillGraph::StackedFillGraph(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPGraph(keyAxis, valueAxis) {}

bool StackedFillGraph::countsFill() const
{
    const QCPAxis* key = keyAxis();
    const QCPAxis* value = valueAxis();
    const QBrush& fill = brush();
    return realVisibility() && key && value && key->orientation() == Qt::Horizontal &&
           value->scaleType() == QCPAxis::stLinear && key->range().size() > 0 && !data()->isEmpty() &&
           lineStyle() == lsLine && scatterStyle().isNone() && selection().isEmpty() && !channelFillGraph() &&
           !antialiasedFill() && fill.style() == Qt::SolidPattern && fill.color().alpha() > 0 &&
           (pen().style() == Qt::NoPen ||
            (pen().brush().style() == Qt::SolidPattern && pen().color().rgb() == fill.color().rgb()));
}

bool StackedFillGraph::sharesFillWith(const StackedFillGraph& next) const
{
    return countsFill() && next.countsFill() && keyAxis() == next.keyAxis() && valueAxis() == next.valueAxis() &&
           brush().color() == next.brush().color();
}

const StackedFillGraph* StackedFillGraph::neighbour(int step) const
{
    if (!layer())
        return nullptr;
    const QList<QCPLayerable*> drawn = layer()->children();
    const qsizetype at = drawn.indexOf(const_cast<StackedFillGraph*>(this)) + step;
    return at >= 0 && at < drawn.size() ? qobject_cast<const StackedFillGraph*>(drawn.at(at)) : nullptr;
}

void StackedFillGraph::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    if (!fillDenseLine(painter, lines))
        QCPGraph::drawLinePlot(painter, lines);
}

bool StackedFillGraph::fillDenseLine(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    const QCPAxis* key = keyAxis();
    const QPen pen = painter->pen();
    // A pen of a pixel is drawn cosmetic, which costs nothing to fold.
    if (!key || key->orientation() != Qt::Horizontal || pen.style() != Qt::SolidLine || pen.widthF() <= 1 ||
        pen.capStyle() != Qt::SquareCap || pen.joinStyle() != Qt::BevelJoin ||
        painter->modes().testFlag(QCPPainter::pmVectorized) || lines.size() <= key->axisRect()->width())
        return false;
    if (pen.color().alpha() == 0)
        return true;

    // The columns of the plot, and two beyond each side for the pen's ends.
    const QRect area = key->axisRect()->rect();
    LineEnvelope envelope(area.left() - 2, area.right() + 3, pen.widthF() / 2);
    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(pen.color());
    applyDefaultAntialiasingHint(painter);
    // A run of points between gaps (a NaN leaves one, as it does in QCPGraph) is filled on its own.
    const auto fillRun = [&](const std::vector<QPointF>& run) {
        if (run.empty())
            return;
        envelope.addRun(run);
        const QPolygonF outline = envelope.outline();
        if (outline.size() >= 3)
            painter->drawPolygon(outline, Qt::WindingFill);
        envelope.clear();
    };
    std::vector<QPointF> run;
    for (const QPointF& point : lines) {
        if (std::isfinite(point.x()) && std::isfinite(point.y())) {
            if (run.empty() || point != run.back())
                run.push_back(point);
            continue;
        }
        fillRun(run);
        run.clear();
    }
    fillRun(run);
    painter->restore();
    return true;
}

void StackedFillGraph::drawFill(QCPPainter* painter, QVector<QPointF>* lines) const
{
    // The first graph of the run has drawn this one's fill.
    if (const StackedFillGraph* previous = neighbour(-1); previous && previous->sharesFillWith(*this))
        return;

    std::vector<const StackedFillGraph*> run{this};
    if (countsFill() && layer()) {
        const QList<QCPLayerable*> drawn = layer()->children();
        for (qsizetype at = drawn.indexOf(const_cast<StackedFillGraph*>(this)) + 1; at < drawn.size(); ++at) {
            const auto* next = qobject_cast<const StackedFillGraph*>(drawn.at(at));
            if (!next || !run.back()->sharesFillWith(*next))
                break;
            run.push_back(next);
        }
    }
    if (run.size() == 1) {
        QCPGraph::drawFill(painter, lines);
        return;
    }

    // The lines each graph of the run draws (QCPGraph::draw's, for a graph with nothing selected).
    const auto linesOf = [&](const StackedFillGraph* graph) {
        if (graph == this)
            return *lines;
        QVector<QPointF> theirs;
        graph->getLines(&theirs, graph->data()->dataRange().adjusted(-1, 1));
        return theirs;
    };

    // As QCPGraph::drawFill: the painter shifts its coordinates by half a pixel as it turns antialiasing off.
    applyFillAntialiasingHint(painter);
    const QTransform toDevice = painter->deviceTransform();
    const bool raster = painter->paintEngine() && painter->paintEngine()->type() == QPaintEngine::Raster &&
                        !painter->modes().testFlag(QCPPainter::pmVectorized) &&
                        toDevice.type() <= QTransform::TxScale;
    if (!raster) {
        for (const StackedFillGraph* graph : run) {
            QVector<QPointF> theirs = linesOf(graph);
            graph->QCPGraph::drawFill(painter, &theirs);
        }
        return;
    }

    const QRect device(0, 0, painter->device()->width(), painter->device()->height());
    const QRect area =
        (painter->hasClipping() ? toDevice.mapRect(painter->clipBoundingRect()).toAlignedRect() : device) & device;
    if (area.isEmpty())
        return;
    const auto width = static_cast<std::size_t>(area.width());
    const auto height = static_cast<std::size_t>(area.height());
    // By row, then column: +1 where a fill starts covering a column, −1 below where it stops.
    std::vector<int> coverage((height + 1) * width, 0);
    std::vector<std::vector<double>> crossings(width);
    for (const StackedFillGraph* graph : run)
        graph->addCoverage(linesOf(graph), toDevice, area, coverage, crossings);

    const std::vector<QRgb> colours = composedColours(brush().color(), run.size());
    QImage image(area.size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<int> covered(width, 0);
    for (std::size_t row = 0; row < height; ++row) {
        auto* pixels = reinterpret_cast<QRgb*>(image.scanLine(static_cast<int>(row)));
        const int* starts = coverage.data() + row * width;
        for (std::size_t column = 0; column < width; ++column) {
            covered[column] += starts[column];
            pixels[column] = colours[std::min<std::size_t>(static_cast<std::size_t>(std::max(covered[column], 0)),
                                                           colours.size() - 1)];
        }
    }
    painter->save();
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter->drawImage(toDevice.inverted().mapRect(QRectF(area)), image);
    painter->restore();
}

void StackedFillGraph::addCoverage(const QVector<QPointF>& lines, const QTransform& toDevice, const QRect& area,
                                   std::vector<int>& coverage, std::vector<std::vector<double>>& crossings) const
{
    const int width = area.width();
    const int height = area.height();
    for (const QCPDataRange& segment : getNonNanSegments(&lines, keyAxis()->orientation())) {
        // The polygon QCPGraph fills, filled even-odd as the painter does: a pixel is covered where its centre
        // lies between an odd-numbered crossing of its column and the next one.
        const QPolygonF polygon = getFillPolygon(&lines, segment);
        if (polygon.size() < 3)
            continue;
        int firstColumn = width, endColumn = 0;
        for (qsizetype i = 0; i < polygon.size(); ++i) {
            QPointF a = toDevice.map(polygon[i]);
            QPointF b = toDevice.map(polygon[(i + 1) % polygon.size()]);
            if (!(a.x() != b.x()) || !std::isfinite(a.y()) || !std::isfinite(b.y()))
                continue;
            if (b.x() < a.x())
                std::swap(a, b);
            const int from = std::clamp(firstCentreFrom(a.x() - area.left()), 0, width);
            const int to = std::clamp(firstCentreFrom(b.x() - area.left()), 0, width);
            const double slope = (b.y() - a.y()) / (b.x() - a.x());
            for (int column = from; column < to; ++column) {
                const double x = area.left() + column + 0.5;
                crossings[static_cast<std::size_t>(column)].push_back(a.y() + slope * (x - a.x()));
            }
            firstColumn = std::min(firstColumn, from);
            endColumn = std::max(endColumn, to);
        }
        for (int column = firstColumn; column < endColumn; ++column) {
            auto& ys = crossings[static_cast<std::size_t>(column)];
            std::sort(ys.begin(), ys.end());
            for (std::size_t k = 0; k + 1 < ys.size(); k += 2) {
                const int top = std::clamp(firstCentreFrom(ys[k] - area.top()), 0, height);
                const int bottom = std::clamp(firstCentreFrom(ys[k + 1] - area.top()), 0, height);
                if (top < bottom) {
                    ++coverage[static_cast<std::size_t>(top) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(column)];
                    --coverage[static_cast<std::size_t>(bottom) * static_cast<std::size_t>(width) +
                               static_cast<std::size_t>(column)];
                }
            }
            ys.clear();
        }
    }
}

} // namespace quorvel
