#include "PieChartView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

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
    if (std::hypot(offset.x(), offset.y()) > pie.width() / 2)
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
        // QPainter counts sixteenths of a degree, counter-clockwise from three o'clock.
        QPainterPath path(rect.center());
        path.arcTo(rect, 90 - start, -sweep);
        path.closeSubpath();
        painter.fillPath(path, slices->color(i));
    }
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
