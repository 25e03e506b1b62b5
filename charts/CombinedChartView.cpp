#include "CombinedChartView.h"

#include "BarChartDataSet.h"
#include "CandleChartDataSet.h"
#include "LineChartDataSet.h"
#include "StackedFillGraph.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvel {

namespace {

// The fraction of the value range left free above and below the data.
constexpr double kValueSpace = 0.1;

// Entries come in the order of their x as a rule: the plot sorts them only when they are not, since sorting is most
// of what taking hundreds of series of thousands of days costs it.
bool isSorted(const QVector<double>& keys)
{
    return std::is_sorted(keys.begin(), keys.end());
}

// How far the pointer may move between press and release for a click.
constexpr double kClickSlop = 4;
// A limit line's label starts this far right of its line, and keeps this far from the next label.
constexpr double kLabelInset = 4;
constexpr double kLabelGap = 6;

// A pen whose dashes are the given lengths in points (QPen counts them in line widths).
QPen dashedPen(const QColor& color, double width, const QList<qreal>& lengths)
{
    QPen pen(color, width);
    pen.setCapStyle(Qt::FlatCap);
    if (!lengths.isEmpty() && width > 0) {
        QList<qreal> pattern;
        for (qreal length : lengths)
            pattern.append(length / width);
        if (pattern.size() % 2 == 1)
            pattern.append(pattern.back());
        pen.setDashPattern(pattern);
    }
    return pen;
}

} // namespace

// Draws what QCustomPlot does not: limit lines with their labels, the highlight lines and the border.
class CombinedChartView::Overlay : public QCPLayerable {
public:
    explicit Overlay(CombinedChartView& view) : QCPLayerable(&view, QStringLiteral("overlay")), m_view(view) {}

protected:
    void applyDefaultAntialiasingHint(QCPPainter* painter) const override { painter->setAntialiasing(true); }
    QRect clipRect() const override { return m_view.viewport(); }

    void draw(QCPPainter* painter) override
    {
        if (!m_view.hasEntries()) {
            m_view.m_xLimitLabels.clear();
            return;
        }
        const QRect plot = m_view.axisRect()->rect();
        painter->save();
        painter->setClipRect(plot.adjusted(0, 0, 1, 1));
        for (const ChartLimitLine& line : m_view.chartXAxis().limitLines()) {
            const double x = m_view.xAxis->coordToPixel(line.limit);
            painter->setPen(dashedPen(line.lineColor, line.lineWidth, line.dashLengths));
            painter->drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
        m_view.m_xLimitLabels = placedXLimitLabels(plot);
        // QCustomPlot moves an antialiasing painter by half a pixel, so that its thin lines fall on whole pixels;
        // the labels take that move back, or their glyphs, placed at whole pixels, would smear into faint pairs.
        const QPointF origin = painter->transform().map(QPointF(0, 0));
        const QPointF toWholePixels(std::floor(origin.x()) - origin.x(), std::floor(origin.y()) - origin.y());
        painter->translate(toWholePixels);
        for (const PlacedLabel& label : m_view.m_xLimitLabels) {
            // On the plot's background, so that the data behind never runs through the text: a faint label
            // loses its letters to a line seen through a translucent box.
            const QColor background =
                m_view.m_drawsGridBackground ? m_view.m_gridBackgroundColor : m_view.palette().base().color();
            painter->fillRect(label.rect.adjusted(-1, 0, 1, 0), background);
            painter->setFont(label.font);
            painter->setPen(label.color);
            // The box is the glyphs' own, a pixel around them (see placedXLimitLabels).
            const QRectF ink = QFontMetricsF(label.font).tightBoundingRect(label.text);
            painter->drawText(QPointF(label.rect.left(), std::round(label.rect.top() + 1 - ink.top())), label.text);
        }
        painter->translate(-toWholePixels);
        for (ChartAxis* axis : {&m_view.leftAxis(), &m_view.rightAxis()}) {
            for (const ChartLimitLine& line : axis->limitLines()) {
                const double y = axis->qcpAxis()->coordToPixel(line.limit);
                painter->setPen(dashedPen(line.lineColor, line.lineWidth, line.dashLengths));
                painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
                if (!line.label.isEmpty()) {
                    painter->setFont(line.labelFont);
                    painter->setPen(line.labelColor);
                    const QFontMetricsF metrics(line.labelFont);
                    painter->drawText(QPointF(plot.right() - metrics.horizontalAdvance(line.label) - 4, y - 4),
                                      line.label);
                }
            }
        }
        for (const Highlight& highlight : m_view.highlighted()) {
            const ChartDataSet* dataSet = m_view.dataSetFor(highlight);
            if (!dataSet)
                continue;
            const QPointF point = m_view.pixelForValues(highlight.x, highlight.y);
            painter->setPen(
                dashedPen(dataSet->highlightColor(), dataSet->highlightLineWidth(), dataSet->highlightDashLengths()));
            painter->drawLine(QPointF(point.x(), plot.top()), QPointF(point.x(), plot.bottom()));
            painter->drawLine(QPointF(plot.left(), point.y()), QPointF(plot.right(), point.y()));
        }
        painter->restore();
        if (m_view.drawsBorders()) {
            painter->setPen(QPen(m_view.borderColor(), m_view.borderWidth()));
            painter->setBrush(Qt::NoBrush);
            const double inset = m_view.borderWidth() / 2;
            painter->drawRect(QRectF(plot).adjusted(inset, inset, -inset, -inset));
        }
    }

private:
    // The labels of the x axis's lines that can be read: each right of its line at the top of the plot,
    // none cut by the plot's right edge and none running into the one before. Where the first label (the
    // start of the range) crowds the second, the second wins, since it marks where a unit changes.
    std::vector<PlacedLabel> placedXLimitLabels(const QRect& plot) const
    {
        std::vector<PlacedLabel> candidates;
        for (const ChartLimitLine& line : m_view.chartXAxis().limitLines()) {
            if (line.label.isEmpty())
                continue;
            // The box holds the glyphs the label draws, a pixel around them, not the font's line: a font whose line
            // leaves room for tall accents (Noto Sans) would otherwise reach down over the data at the plot's top.
            const QFontMetricsF metrics(line.labelFont);
            const QRectF ink = metrics.tightBoundingRect(line.label);
            const double x = m_view.xAxis->coordToPixel(line.limit);
            // At a whole pixel: glyphs placed between pixels smear into faint neighbours.
            const QRectF rect(std::round(x + kLabelInset), plot.top() + 2,
                              std::max(metrics.horizontalAdvance(line.label), ink.right()), ink.height() + 2);
            candidates.push_back({line.label, rect, line.labelFont, line.labelColor});
        }
        std::stable_sort(candidates.begin(), candidates.end(),
                         [](const PlacedLabel& a, const PlacedLabel& b) { return a.rect.left() < b.rect.left(); });
        std::vector<PlacedLabel> placed;
        for (size_t i = 0; i < candidates.size(); ++i) {
            const PlacedLabel& candidate = candidates[i];
            if (candidate.rect.left() < plot.left() || candidate.rect.right() > plot.right() + 1)
                continue;
            if (!placed.empty() && candidate.rect.left() < placed.back().rect.right() + kLabelGap) {
                // Only the second label can take a placed one's place, and that one is the first.
                if (!(placed.size() == 1 && i == 1))
                    continue;
                placed.pop_back();
            }
            placed.push_back(candidate);
        }
        return placed;
    }

    CombinedChartView& m_view;
};

CombinedChartView::CombinedChartView(QWidget* parent) : QCustomPlot(parent)
{
    const auto changed = [this] { layoutChanged(); };
    m_xAxis = std::make_unique<ChartAxis>(xAxis, changed);
    m_leftAxis = std::make_unique<ChartAxis>(yAxis, changed);
    m_rightAxis = std::make_unique<ChartAxis>(yAxis2, changed);
    yAxis2->setVisible(true);
    m_xAxis->setDrawsGridLines(true);
    m_overlay = new Overlay(*this);
    // The legend has a row of its own below the plot, its entries side by side, so that it never covers data.
    // The row holds the legend at its own width on the left and an empty element taking the rest.
    axisRect()->insetLayout()->take(legend);
    legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    legend->setBorderPen(Qt::NoPen);
    legend->setBrush(Qt::NoBrush);
    legend->setVisible(false);
    legend->setMargins(QMargins(0, 0, 0, 4));
    m_legendRow = new QCPLayoutGrid;
    m_legendRow->addElement(0, 0, legend);
    m_legendRow->addElement(0, 1, new QCPLayoutElement(this));
    m_legendRow->setColumnStretchFactors({0.001, 1});
    m_legendRow->setColumnSpacing(0);
    setMouseTracking(true);
    updateMargins();
}

CombinedChartView::~CombinedChartView()
{
    // QCustomPlot deletes the legend with the plot's layout, which holds the legend's row only while shown.
    if (!m_legendRow->layout())
        delete m_legendRow;
}

void CombinedChartView::setData(std::shared_ptr<CombinedChartData> data)
{
    m_data = std::move(data);
    notifyDataSetChanged();
}

void CombinedChartView::setAxisRenderer(AxisDependency dependency, std::shared_ptr<YAxisRenderer> renderer)
{
    axis(dependency).setRenderer(std::move(renderer));
    layoutChanged();
}

void CombinedChartView::notifyDataSetChanged()
{
    clearPlottables();
    // A hidden legend gets no items: each one costs the legend a layout of all the others, as it is added and
    // again as it is removed, which a chart of hundreds of series cannot afford.
    setAutoAddPlottableToLegend(m_legendEnabled);
    if (m_data) {
        if (m_data->candleData) {
            for (const auto& dataSet : m_data->candleData->dataSets()) {
                const auto* candles = dynamic_cast<const CandleChartDataSet*>(dataSet.get());
                if (!candles)
                    continue;
                QVector<double> keys, open, high, low, close;
                for (const auto& entry : candles->entries()) {
                    keys.append(entry.x);
                    open.append(entry.open);
                    high.append(entry.shadowHigh);
                    low.append(entry.shadowLow);
                    close.append(entry.close);
                }
                auto* financial = new QCPFinancial(xAxis, yAxis);
                financial->setName(candles->label());
                financial->setChartStyle(QCPFinancial::csCandlestick);
                financial->setTwoColored(false);
                financial->setWidth(0.8);
                financial->setBrush(candles->color());
                financial->setPen(QPen(candles->color(), 1));
                financial->setData(keys, open, high, low, close, isSorted(keys));
            }
        }
        if (m_data->barData) {
            for (const auto& dataSet : m_data->barData->dataSets()) {
                const auto* bars = dynamic_cast<const BarChartDataSet*>(dataSet.get());
                if (!bars)
                    continue;
                QVector<double> keys, values;
                for (const auto& entry : bars->entries()) {
                    keys.append(entry.x);
                    values.append(entry.y);
                }
                auto* qcpBars = new QCPBars(xAxis, yAxis);
                qcpBars->setName(bars->label());
                qcpBars->setWidth(0.8);
                qcpBars->setBrush(bars->color());
                qcpBars->setPen(Qt::NoPen);
                qcpBars->setData(keys, values, isSorted(keys));
            }
        }
        if (m_data->lineData) {
            for (const auto& dataSet : m_data->lineData->dataSets()) {
                const auto* line = dynamic_cast<const LineChartDataSet*>(dataSet.get());
                if (!line)
                    continue;
                QVector<double> keys, values;
                for (const auto& entry : line->entries()) {
                    keys.append(entry.x);
                    values.append(entry.y);
                }
                // A graph that fills stacked runs of bands in one pass, when it is given a fill.
                QCPGraph* graph = new StackedFillGraph(xAxis, yAxis);
                graph->setName(line->label());
                graph->setPen(QPen(line->color(), line->lineWidth()));
                graph->setScatterStyle(line->drawsCircles() ? QCPScatterStyle(QCPScatterStyle::ssCircle, 4)
                                                            : QCPScatterStyle(QCPScatterStyle::ssNone));
                graph->setData(keys, values, isSorted(keys));
            }
        }
    }
    placeLegend();
    layoutChanged();
}

void CombinedChartView::placeLegend()
{
    const bool shown = m_legendEnabled && m_data;
    const bool placed = m_legendRow->layout() != nullptr;
    if (shown && !placed) {
        plotLayout()->addElement(1, 0, m_legendRow);
        plotLayout()->setRowStretchFactor(1, 0.001);
    } else if (!shown && placed) {
        plotLayout()->take(m_legendRow);
        plotLayout()->simplify();
    }
    legend->setVisible(shown);
}

void CombinedChartView::layoutChanged()
{
    updateAxisRanges();
    replot(rpQueuedReplot);
}

void CombinedChartView::updateAxisRanges()
{
    double xMin = std::numeric_limits<double>::infinity(), xMax = -xMin;
    double yMin = xMin, yMax = -xMin;
    const auto include = [&](double x, double low, double high) {
        xMin = std::min(xMin, x);
        xMax = std::max(xMax, x);
        yMin = std::min(yMin, low);
        yMax = std::max(yMax, high);
    };
    if (m_data) {
        for (const auto& data : m_data->allData()) {
            for (const auto& dataSet : data->dataSets()) {
                if (const auto* candles = dynamic_cast<const CandleChartDataSet*>(dataSet.get())) {
                    for (const auto& entry : candles->entries())
                        include(entry.x, entry.shadowLow, entry.shadowHigh);
                    continue;
                }
                const bool fromZero = dataSet->kind() == ChartDataSet::Kind::bar;
                for (size_t i = 0; i < dataSet->entryCount(); ++i) {
                    const double y = dataSet->yAt(i);
                    include(dataSet->xAt(i), fromZero ? std::min(0.0, y) : y, fromZero ? std::max(0.0, y) : y);
                }
            }
        }
    }
    if (!std::isfinite(xMin)) {
        xMin = yMin = 0;
        xMax = yMax = 1;
    }
    const double xLower = m_xAxis->axisMinimum().value_or(xMin);
    double xUpper = m_xAxis->axisMaximum().value_or(xMax);
    if (xUpper <= xLower)
        xUpper = xLower + 1;
    xAxis->setRange(xLower, xUpper);

    const double space = (yMax - yMin) * kValueSpace;
    double yLower = m_leftAxis->axisMinimum().value_or(yMin - (space > 0 ? space : 1));
    double yUpper = m_leftAxis->axisMaximum().value_or(yMax + (space > 0 ? space : 1));
    if (yUpper <= yLower)
        yUpper = yLower + 1;
    yAxis->setRange(yLower, yUpper);
    yAxis2->setRange(yLower, yUpper);
}

void CombinedChartView::updateMargins()
{
    const int offset = static_cast<int>(std::lround(m_minOffset));
    axisRect()->setMinimumMargins(QMargins(offset, offset, offset, offset));
    for (QCPAxis* qcpAxis : {xAxis, yAxis, yAxis2})
        qcpAxis->setPadding(m_minOffset > 0 ? 5 : 0);
    replot(rpQueuedReplot);
}

void CombinedChartView::setMinOffset(double offset)
{
    m_minOffset = offset;
    updateMargins();
}

void CombinedChartView::setDrawsBorders(bool draws)
{
    m_drawsBorders = draws;
    replot(rpQueuedReplot);
}

void CombinedChartView::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    replot(rpQueuedReplot);
}

void CombinedChartView::setBorderWidth(double width)
{
    m_borderWidth = width;
    replot(rpQueuedReplot);
}

void CombinedChartView::setLegendEnabled(bool enabled)
{
    m_legendEnabled = enabled;
    // Series drawn while the legend was hidden have no items yet.
    if (enabled && legend->itemCount() == 0)
        for (int i = 0; i < plottableCount(); ++i)
            plottable(i)->addToLegend();
    placeLegend();
    replot(rpQueuedReplot);
}

void CombinedChartView::setDrawsGridBackground(bool draws)
{
    m_drawsGridBackground = draws;
    axisRect()->setBackground(draws ? QBrush(m_gridBackgroundColor) : QBrush(Qt::NoBrush));
    replot(rpQueuedReplot);
}

void CombinedChartView::setGridBackgroundColor(const QColor& color)
{
    m_gridBackgroundColor = color;
    setDrawsGridBackground(m_drawsGridBackground);
}

QPointF CombinedChartView::pixelForValues(double x, double y, AxisDependency dependency) const
{
    const QCPAxis* valueAxis = dependency == AxisDependency::left ? yAxis : yAxis2;
    return QPointF(xAxis->coordToPixel(x), valueAxis->coordToPixel(y));
}

const ChartDataSet* CombinedChartView::dataSetFor(const Highlight& highlight) const
{
    if (!m_data)
        return nullptr;
    const auto all = m_data->allData();
    if (highlight.dataIndex < 0 || static_cast<size_t>(highlight.dataIndex) >= all.size())
        return nullptr;
    const auto& dataSets = all[static_cast<size_t>(highlight.dataIndex)]->dataSets();
    if (highlight.dataSetIndex < 0 || static_cast<size_t>(highlight.dataSetIndex) >= dataSets.size())
        return nullptr;
    return dataSets[static_cast<size_t>(highlight.dataSetIndex)].get();
}

std::optional<Highlight> CombinedChartView::highlightForPoint(QPointF point) const
{
    if (!m_data || !QRectF(axisRect()->rect()).adjusted(0, 0, 1, 1).contains(point))
        return std::nullopt;
    std::optional<Highlight> best;
    double bestDx = 0, bestDy = 0;
    const auto all = m_data->allData();
    for (size_t d = 0; d < all.size(); ++d) {
        const auto& dataSets = all[d]->dataSets();
        for (size_t s = 0; s < dataSets.size(); ++s) {
            const ChartDataSet& dataSet = *dataSets[s];
            if (!dataSet.isHighlightEnabled())
                continue;
            for (size_t i = 0; i < dataSet.entryCount(); ++i) {
                const QPointF pixel = pixelForValues(dataSet.xAt(i), dataSet.yAt(i));
                const double dx = std::abs(pixel.x() - point.x());
                const double dy = std::abs(pixel.y() - point.y());
                if (!best || dx < bestDx - 1e-9 || (std::abs(dx - bestDx) <= 1e-9 && dy < bestDy)) {
                    best = Highlight{dataSet.xAt(i), dataSet.yAt(i), static_cast<int>(d), static_cast<int>(s), i};
                    bestDx = dx;
                    bestDy = dy;
                }
            }
        }
    }
    return best;
}

void CombinedChartView::highlightChanged()
{
    replot(rpQueuedReplot);
}

bool CombinedChartView::hasEntries() const
{
    if (!m_data)
        return false;
    for (const auto& data : m_data->allData())
        for (const auto& dataSet : data->dataSets())
            if (dataSet && dataSet->entryCount() > 0)
                return true;
    return false;
}

void CombinedChartView::paintEvent(QPaintEvent* event)
{
    if (hasEntries()) {
        QCustomPlot::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.fillRect(rect(), palette().base());
    // The text wraps at word breaks; a chart too small to hold it whole (a thumbnail) stays blank rather
    // than showing a cut piece of it.
    const QRect room = rect().adjusted(4, 4, -4, -4);
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    const QRect needed = painter.fontMetrics().boundingRect(room, flags, noDataText());
    if (!noDataText().isEmpty() && room.contains(needed)) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(room, flags, noDataText());
    }
    if (m_drawsBorders) {
        painter.setPen(QPen(m_borderColor, m_borderWidth));
        const double inset = m_borderWidth / 2;
        painter.drawRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
    }
}

void CombinedChartView::mousePressEvent(QMouseEvent* event)
{
    m_pressPosition = event->position();
    QCustomPlot::mousePressEvent(event);
}

void CombinedChartView::mouseReleaseEvent(QMouseEvent* event)
{
    QCustomPlot::mouseReleaseEvent(event);
    if (m_ignoreNextRelease) { // the release that ends a double click
        m_ignoreNextRelease = false;
        return;
    }
    if (event->button() == Qt::LeftButton && (event->position() - m_pressPosition).manhattanLength() <= kClickSlop)
        performTap(event->position());
}

void CombinedChartView::mouseDoubleClickEvent(QMouseEvent* event)
{
    QCustomPlot::mouseDoubleClickEvent(event);
    m_ignoreNextRelease = true;
    if (!m_doubleClickToZoom)
        return;
    const double scaleX = m_scaleXEnabled ? 1.4 : 1;
    const double scaleY = m_scaleYEnabled ? 1.4 : 1;
    if (scaleX != 1)
        xAxis->scaleRange(1 / scaleX, xAxis->pixelToCoord(event->position().x()));
    if (scaleY != 1) {
        yAxis->scaleRange(1 / scaleY, yAxis->pixelToCoord(event->position().y()));
        yAxis2->setRange(yAxis->range());
    }
    if (scaleX != 1 || scaleY != 1)
        replot(rpQueuedReplot);
    if (ChartViewDelegate* chartDelegate = delegate())
        chartDelegate->chartScaled(scaleX, scaleY);
}

} // namespace quorvel
