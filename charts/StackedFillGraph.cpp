#include "StackedFillGraph.h"

#include <QPaintEngine>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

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
        painter->modes().testFlag(QCPPainter::pmVectorized) || lines.size() <= key->axisRect()->width())
        return false;
    if (pen.color().alpha() == 0)
        return true;

    // The columns of the plot, and two beyond each side for the pen's ends.
    const QRect area = key->axisRect()->rect();
    const int first = area.left() - 2;
    const int columns = area.width() + 4;
    const double half = pen.widthF() / 2;
    constexpr double kNone = std::numeric_limits<double>::infinity();
    std::vector<double> top(static_cast<std::size_t>(columns), kNone);
    std::vector<double> bottom(static_cast<std::size_t>(columns), -kNone);
    const auto reach = [&](int column, double y) {
        const auto c = static_cast<std::size_t>(column - first);
        top[c] = std::min(top[c], y);
        bottom[c] = std::max(bottom[c], y);
    };
    const auto column = [&](double x) { return std::clamp(static_cast<int>(std::floor(x)), first, first + columns - 1); };
    // Each segment reaches, in each column it crosses, the heights at the column's edges (or its own ends).
    const auto addSegment = [&](QPointF a, QPointF b) {
        if (b.x() < a.x())
            std::swap(a, b);
        const double left = std::max(a.x(), static_cast<double>(first));
        const double right = std::min(b.x(), static_cast<double>(first + columns));
        if (left > right)
            return;
        const auto heightAt = [&](double x) {
            return b.x() == a.x() ? a.y() : a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x());
        };
        if (b.x() == a.x()) {
            reach(column(a.x()), a.y());
            reach(column(a.x()), b.y());
            return;
        }
        for (int c = column(left); c <= column(right); ++c) {
            reach(c, heightAt(std::max(left, static_cast<double>(c))));
            reach(c, heightAt(std::min(right, static_cast<double>(c + 1))));
        }
    };

    painter->save();
    painter->setPen(Qt::NoPen);
    painter->setBrush(pen.color());
    applyDefaultAntialiasingHint(painter);
    // The area of a run of points between gaps (a NaN leaves one, as it does in QCPGraph): its top edge through
    // the columns' centres left to right, then its bottom edge back.
    const auto fillRun = [&] {
        int from = 0;
        while (from < columns && top[static_cast<std::size_t>(from)] == kNone)
            ++from;
        int to = columns - 1;
        while (to >= from && top[static_cast<std::size_t>(to)] == kNone)
            --to;
        if (from <= to) {
            const auto t = [&](int c) { return top[static_cast<std::size_t>(c)] - half; };
            const auto b = [&](int c) { return bottom[static_cast<std::size_t>(c)] + half; };
            QPolygonF area;
            for (int c = from; c <= to; ++c)
                if (top[static_cast<std::size_t>(c)] != kNone)
                    area << QPointF(first + c, t(c)) << QPointF(first + c + 1, t(c));
            for (int c = to; c >= from; --c)
                if (top[static_cast<std::size_t>(c)] != kNone)
                    area << QPointF(first + c + 1, b(c)) << QPointF(first + c, b(c));
            painter->drawPolygon(area);
        }
        std::fill(top.begin(), top.end(), kNone);
        std::fill(bottom.begin(), bottom.end(), -kNone);
    };
    std::optional<QPointF> previous;
    for (const QPointF& point : lines) {
        if (!std::isfinite(point.x()) || !std::isfinite(point.y())) {
            fillRun();
            previous.reset();
            continue;
        }
        if (previous)
            addSegment(*previous, point);
        else if (point.x() >= first && point.x() < first + columns)
            reach(column(point.x()), point.y());
        previous = point;
    }
    fillRun();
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
