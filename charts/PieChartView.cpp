#include "PieChartView.h"

#include "PieChartDataSet.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <numeric>
#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

constexpr double kMargin = 10;
constexpr double kHighlightShift = 8;

// The slice angles of a data set, in degrees clockwise from the top: start and sweep per entry.
// Negative values count as empty slices.
std::vector<std::pair<double, double>> sliceAngles(const ChartDataSet& dataSet)
{
    double total = 0;
    for (size_t i = 0; i < dataSet.entryCount(); ++i)
        total += std::max(0.0, dataSet.yAt(i));
    std::vector<std::pair<double, double>> angles;
    double start = 0;
    for (size_t i = 0; i < dataSet.entryCount(); ++i) {
        const double sweep = total > 0 ? std::max(0.0, dataSet.yAt(i)) / total * 360 : 0;
        angles.emplace_back(start, sweep);
        start += sweep;
    }
    return angles;
}

} // namespace

PieChartView::PieChartView(QWidget* parent) : QWidget(parent)
{
    setMouseTracking(true);
}

void PieChartView::setData(std::shared_ptr<ChartData> data)
{
    m_data = std::move(data);
    notifyDataSetChanged();
}

const ChartDataSet* PieChartView::dataSet() const
{
    if (!m_data || m_data->dataSets().empty())
        return nullptr;
    return m_data->dataSets().front().get();
}

void PieChartView::setHoleRadiusPercent(double fraction)
{
    m_holeRadiusPercent = std::clamp(fraction, 0.0, 1.0);
    update();
}

void PieChartView::setUsesPercentValues(bool uses)
{
    m_usesPercentValues = uses;
    update();
}

void PieChartView::setValueFormatter(std::function<QString(double)> formatter)
{
    m_valueFormatter = std::move(formatter);
    update();
}

void PieChartView::setDrawsEntryLabels(bool draws)
{
    m_drawsEntryLabels = draws;
    update();
}

QFont PieChartView::entryLabelFont() const
{
    return font();
}

QStringList PieChartView::entryTexts(size_t index) const
{
    const ChartDataSet* slices = dataSet();
    if (!slices || index >= slices->entryCount() || slices->yAt(index) <= 0)
        return {};
    QStringList texts;
    if (m_drawsEntryLabels)
        if (const auto* pie = dynamic_cast<const PieChartDataSet*>(slices);
            pie && !pie->entries()[index].label.isEmpty())
            texts << pie->entries()[index].label;
    if (slices->drawsValues()) {
        double value = slices->yAt(index);
        if (m_usesPercentValues) {
            double total = 0;
            for (size_t i = 0; i < slices->entryCount(); ++i)
                total += std::max(0.0, slices->yAt(i));
            value = value / total * 100;
        }
        texts << (m_valueFormatter ? m_valueFormatter(value) : QString::number(value, 'f', 2));
    }
    return texts;
}

QPointF PieChartView::entryLabelCentre(size_t index) const
{
    const ChartDataSet* slices = dataSet();
    const auto angles = sliceAngles(*slices);
    const auto [start, sweep] = angles[index];
    const QRectF pie = pieRect();
    // A single full slice puts its label below the hole; others sit midway across their ring.
    const double middle = (sweep >= 360 ? 180 : start + sweep / 2) * std::numbers::pi / 180;
    const double radius = pie.width() / 2 * (1 + m_holeRadiusPercent) / 2;
    QPointF centre = pie.center() + QPointF(radius * std::sin(middle), -radius * std::cos(middle));
    const auto& highlights = highlighted();
    if (std::any_of(highlights.begin(), highlights.end(),
                    [index](const Highlight& h) { return h.entryIndex == index; }))
        centre += QPointF(kHighlightShift * std::sin(middle), -kHighlightShift * std::cos(middle));
    return centre;
}

QRectF PieChartView::entryLabelRect(size_t index) const
{
    const QStringList texts = entryTexts(index);
    if (texts.isEmpty())
        return QRectF();
    const QFontMetricsF metrics(entryLabelFont());
    double width = 0;
    for (const QString& text : texts)
        width = std::max(width, metrics.horizontalAdvance(text));
    const QSizeF size(width, metrics.height() * texts.size());
    const QPointF centre = entryLabelCentre(index);
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

QRectF PieChartView::pieRect() const
{
    const double side = std::max(0.0, std::min(width(), height()) - 2 * (kMargin + kHighlightShift));
    return QRectF((width() - side) / 2, (height() - side) / 2, side, side);
}

std::optional<Highlight> PieChartView::highlightForPoint(QPointF point) const
{
    const ChartDataSet* slices = dataSet();
    if (!slices || !slices->isHighlightEnabled())
        return std::nullopt;
    const QRectF pie = pieRect();
    const QPointF offset = point - pie.center();
    const double distance = std::hypot(offset.x(), offset.y());
    if (distance > pie.width() / 2 || distance < pie.width() / 2 * m_holeRadiusPercent)
        return std::nullopt;
    // Clockwise from the top, in degrees.
    double angle = std::atan2(offset.x(), -offset.y()) * 180 / std::numbers::pi;
    if (angle < 0)
        angle += 360;
    const auto angles = sliceAngles(*slices);
    for (size_t i = 0; i < angles.size(); ++i) {
        if (angles[i].second > 0 && angle >= angles[i].first && angle < angles[i].first + angles[i].second)
            return Highlight{static_cast<double>(i), slices->yAt(i), 0, 0, i};
    }
    return std::nullopt;
}

void PieChartView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const ChartDataSet* slices = dataSet();
    if (!slices) {
        painter.setPen(palette().color(QPalette::Text));
        painter.drawText(rect(), Qt::AlignCenter, noDataText());
        return;
    }
    const QRectF pie = pieRect();
    const auto angles = sliceAngles(*slices);
    for (size_t i = 0; i < angles.size(); ++i) {
        const auto [start, sweep] = angles[i];
        if (sweep <= 0)
            continue;
        QRectF rect = pie;
        const auto& highlights = highlighted();
        if (std::any_of(highlights.begin(), highlights.end(), [i](const Highlight& h) { return h.entryIndex == i; })) {
            const double middle = (start + sweep / 2) * std::numbers::pi / 180;
            rect.translate(kHighlightShift * std::sin(middle), -kHighlightShift * std::cos(middle));
        }
        // QPainter counts degrees counter-clockwise from three o'clock.
        QPainterPath path(rect.center());
        path.arcTo(rect, 90 - start, -sweep);
        path.closeSubpath();
        if (m_holeRadiusPercent > 0) {
            const double hole = rect.width() / 2 * m_holeRadiusPercent;
            QPainterPath holePath;
            holePath.addEllipse(rect.center(), hole, hole);
            path = path.subtracted(holePath);
        }
        painter.fillPath(path, slices->color(i));
    }
    painter.setFont(entryLabelFont());
    painter.setPen(Qt::white);
    for (const size_t i : drawnLabelEntries())
        painter.drawText(entryLabelRect(i), Qt::AlignCenter, entryTexts(i).join(u'\n'));
}

bool PieChartView::fitsRing(const QRectF& label) const
{
    // White text is legible only on the slices: every corner between the hole and the rim.
    const QRectF pie = pieRect();
    const double outer = pie.width() / 2;
    const double inner = outer * m_holeRadiusPercent;
    for (const QPointF& corner : {label.topLeft(), label.topRight(), label.bottomLeft(), label.bottomRight()}) {
        const QPointF offset = corner - pie.center();
        const double distance = std::hypot(offset.x(), offset.y());
        if (distance > outer || distance < inner)
            return false;
    }
    return true;
}

std::vector<size_t> PieChartView::drawnLabelEntries() const
{
    const ChartDataSet* slices = dataSet();
    if (!slices)
        return {};
    std::vector<size_t> bySize(slices->entryCount());
    std::iota(bySize.begin(), bySize.end(), size_t(0));
    std::stable_sort(bySize.begin(), bySize.end(),
                     [slices](size_t a, size_t b) { return slices->yAt(a) > slices->yAt(b); });
    std::vector<size_t> drawn;
    std::vector<QRectF> placed;
    for (const size_t i : bySize) {
        const QRectF label = entryLabelRect(i);
        if (label.isEmpty() || !fitsRing(label))
            continue;
        if (std::any_of(placed.begin(), placed.end(),
                        [&label](const QRectF& other) { return other.adjusted(-1, -1, 1, 1).intersects(label); }))
            continue;
        placed.push_back(label);
        drawn.push_back(i);
    }
    std::sort(drawn.begin(), drawn.end());
    return drawn;
}

void PieChartView::mousePressEvent(QMouseEvent* event)
{
    m_pressPosition = event->position();
}

void PieChartView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && (event->position() - m_pressPosition).manhattanLength() <= 4)
        performTap(event->position());
}

} // namespace quorvel
