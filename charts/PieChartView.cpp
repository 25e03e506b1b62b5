/*
 * Draws the first data set of its chart data as a pie or, with a hole fraction above zero, as a
 * ring, and works out where slice labels go. sliceAngles turns the entries into start and sweep
 * angles clockwise from the top, counting negative values as zero; painting, hit testing and label
 * placement each recompute them from the current data. labelPlacements places labels largest slice
 * first, trying the slice's middle, then a word-wrapped form, then positions stepped along the
 * slice, and keeps a label only inside the ring and clear of those already placed. A highlighted
 * slice and its label move outward by a fixed distance, and a short press and release counts as a
 * tap.
 */
#include "PieChartView.h"

#include "PieChartDataSet.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <numeric>
#include <optional>
#include <cmath>
#include <numbers>

namespace quorvel {

namespace {

constexpr double kMargin = 10;
// pieRect reserves this shift on every side, so a pushed-out slice stays inside the widget.
constexpr double kHighlightShift = 8;

// The slice angles of a data set, in degrees clockwise from the top: start and sweep per entry.
// Negative values count as empty slices.
double positiveTotal(const ChartDataSet& dataSet)
{
    // Sums positive values only; e.g. values 3, -1 and 1 give 4.
    double total = 0;
    for (size_t i = 0; i < dataSet.entryCount(); ++i)
        total += std::max(0.0, dataSet.yAt(i));
    return total;
}

std::vector<std::pair<double, double>> sliceAngles(const ChartDataSet& dataSet)
{
    const double total = positiveTotal(dataSet);
    std::vector<std::pair<double, double>> angles;
    angles.reserve(dataSet.entryCount());
    double start = 0;
    for (size_t i = 0; i < dataSet.entryCount(); ++i) {
        // With values 3, -1 and 1 the sweeps are 270, 0 and 90 degrees, starting at 0, 270 and
        // 270. When no value is positive, every sweep is 0 rather than a division by zero.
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
    // Clamped to 0..1, where 0 draws a full pie; e.g. 1.5 becomes 1.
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
    // Totals only the positive values, so percentages match the drawn slices.
    return entryTexts(index, slices ? positiveTotal(*slices) : 0);
}

QStringList PieChartView::entryTexts(size_t index, double total) const
{
    const ChartDataSet* slices = dataSet();
    // Zero and negative entries get no label.
    if (!slices || index >= slices->entryCount() || slices->yAt(index) <= 0)
        return {};
    QStringList texts;
    // The entry's own label comes only from a PieChartDataSet, and only when it is not empty;
    // other data sets contribute values alone.
    if (m_drawsEntryLabels)
        if (const auto* pie = dynamic_cast<const PieChartDataSet*>(slices);
            pie && !pie->entries()[index].label.isEmpty())
            texts << pie->entries()[index].label;
    if (slices->drawsValues()) {
        double value = slices->yAt(index);
        if (m_usesPercentValues)
            value = value / total * 100;
        texts << (m_valueFormatter ? m_valueFormatter(value) : QString::number(value, 'f', 2));
    }
    return texts;
}

double PieChartView::preferredLabelAngle(size_t index) const
{
    return preferredLabelAngle(sliceAngles(*dataSet())[index]);
}

double PieChartView::preferredLabelAngle(std::pair<double, double> slice)
{
    const auto [start, sweep] = slice;
    // A single full slice puts its label below the hole; others sit in the middle of their slice.
    return sweep >= 360 ? 180 : start + sweep / 2;
}

QPointF PieChartView::entryLabelCentre(size_t index, double angle) const
{
    const QRectF pie = pieRect();
    const double radians = angle * std::numbers::pi / 180;
    // Midway between the hole's edge and the rim: a 200-wide pie with hole fraction 0.5 gives
    // radius 100 × 1.5 / 2 = 75.
    const double radius = pie.width() / 2 * (1 + m_holeRadiusPercent) / 2; // midway across the ring
    // sin and -cos turn clockwise-from-top degrees into screen offsets with y growing downward; 90
    // degrees gives a point right of the centre.
    QPointF centre = pie.center() + QPointF(radius * std::sin(radians), -radius * std::cos(radians));
    // A highlighted slice moves out along its middle, and its label with it.
    const auto& highlights = highlighted();
    if (std::any_of(highlights.begin(), highlights.end(),
                    [index](const Highlight& h) { return h.entryIndex == index; })) {
        // The shift follows the slice's middle, even when the label sits elsewhere along the
        // slice.
        const double middle = preferredLabelAngle(index) * std::numbers::pi / 180;
        centre += QPointF(kHighlightShift * std::sin(middle), -kHighlightShift * std::cos(middle));
    }
    return centre;
}

QRectF PieChartView::labelRectAt(size_t index, double angle, const QStringList& texts) const
{
    if (texts.isEmpty())
        return QRectF();
    const QFontMetricsF metrics(entryLabelFont());
    double width = 0;
    for (const QString& text : texts)
        width = std::max(width, metrics.horizontalAdvance(text));
    const QSizeF size(width, metrics.height() * texts.size());
    const QPointF centre = entryLabelCentre(index, angle);
    return QRectF(centre - QPointF(size.width() / 2, size.height() / 2), size);
}

QRectF PieChartView::entryLabelRect(size_t index) const
{
    if (!dataSet() || index >= dataSet()->entryCount())
        return QRectF();
    // A placed label's rectangle comes first, so this matches what paintEvent draws; otherwise the
    // rectangle at the preferred angle.
    for (const LabelPlacement& placement : labelPlacements())
        if (placement.index == index)
            return placement.rect;
    return labelRectAt(index, preferredLabelAngle(index), entryTexts(index));
}

QRectF PieChartView::pieRect() const
{
    // A square in the smaller dimension, less margin and highlight shift on each side: a 300×200
    // widget gives a side of 200 − 36 = 164, centred horizontally.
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
    // Points beyond the rim or inside the hole hit no slice.
    if (distance > pie.width() / 2 || distance < pie.width() / 2 * m_holeRadiusPercent)
        return std::nullopt;
    // Clockwise from the top, in degrees.
    double angle = std::atan2(offset.x(), -offset.y()) * 180 / std::numbers::pi;
    if (angle < 0)
        angle += 360;
    const auto angles = sliceAngles(*slices);
    for (size_t i = 0; i < angles.size(); ++i) {
        // Zero-sweep slices are skipped, and the half-open test gives a point on a border to the
        // slice that starts there.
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
    // Without a data set only the no-data text is drawn.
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
        // QPainter counts degrees counter-clockwise from three o'clock. With a hole, the slice is its piece of
        // the ring: along the rim, then back along the hole's edge.
        QPainterPath path(rect.center());
        // A partial slice with a hole is traced as its piece of the ring; a full slice and every
        // slice without a hole is a wedge from the centre, the full slice then losing the hole by
        // subtraction.
        if (m_holeRadiusPercent > 0 && sweep < 360) {
            const double hole = rect.width() / 2 * m_holeRadiusPercent;
            const QRectF holeRect(rect.center() - QPointF(hole, hole), QSizeF(2 * hole, 2 * hole));
            // arcMoveTo starts the path on the rim at the slice's start, leaving the centre it was
            // built at; the negative sweep runs clockwise and the inner arc runs back
            // counter-clockwise.
            path.arcMoveTo(rect, 90 - start);
            path.arcTo(rect, 90 - start, -sweep);
            path.arcTo(holeRect, 90 - start - sweep, sweep);
            path.closeSubpath();
        } else {
            path.arcTo(rect, 90 - start, -sweep);
            path.closeSubpath();
            if (m_holeRadiusPercent > 0) {
                const double hole = rect.width() / 2 * m_holeRadiusPercent;
                QPainterPath holePath;
                holePath.addEllipse(rect.center(), hole, hole);
                path = path.subtracted(holePath);
            }
        }
        painter.fillPath(path, slices->color(i));
    }
    // Labels are drawn after every slice so none is covered, from the same placements
    // entryLabelRect reports.
    painter.setFont(entryLabelFont());
    painter.setPen(Qt::white);
    for (const LabelPlacement& placement : labelPlacements())
        painter.drawText(placement.rect, Qt::AlignCenter, placement.lines.join(u'\n'));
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

bool PieChartView::liesOnSlice(const QRectF& label, double start, double sweep) const
{
    const QPointF centre = pieRect().center();
    for (const QPointF& corner : {label.topLeft(), label.topRight(), label.bottomLeft(), label.bottomRight()}) {
        double angle = std::atan2(corner.x() - centre.x(), centre.y() - corner.y()) * 180 / std::numbers::pi;
        if (angle < 0)
            angle += 360;
        // Every corner must fall within the slice's angles; e.g. a slice from 90 to 120 degrees
        // rejects a corner at 125.
        if (angle < start || angle > start + sweep)
            return false;
    }
    return true;
}

std::vector<PieChartView::LabelPlacement> PieChartView::labelPlacements() const
{
    const ChartDataSet* slices = dataSet();
    if (!slices)
        return {};
    // Worked out once: a holdings pie has a slice for each of thousands of equities.
    const auto angles = sliceAngles(*slices);
    const double total = positiveTotal(*slices);
    std::vector<size_t> bySize(slices->entryCount());
    std::iota(bySize.begin(), bySize.end(), size_t(0));
    // Largest value first, stable so equal values keep list order; larger slices claim space
    // before smaller ones.
    std::stable_sort(bySize.begin(), bySize.end(),
                     [slices](size_t a, size_t b) { return slices->yAt(a) > slices->yAt(b); });
    std::vector<LabelPlacement> placed;
    const auto isFree = [&placed](const QRectF& label) {
        return std::none_of(placed.begin(), placed.end(), [&label](const LabelPlacement& other) {
            // A one-pixel margin around placed labels keeps touching labels apart.
            return other.rect.adjusted(-1, -1, 1, 1).intersects(label);
        });
    };
    constexpr double kStep = 3; // degrees between the places tried along a slice
    for (const size_t i : bySize) {
        const QStringList texts = entryTexts(i, total);
        if (texts.isEmpty())
            continue;
        // The label as one line, then, where it is too wide for the ring, with a line for each of its words.
        std::vector<QStringList> forms{texts};
        // A wrapped form exists only when the first line has a space; the remaining lines, such as
        // the value, follow its words.
        if (QStringList wrapped = texts; !wrapped.front().trimmed().isEmpty() && wrapped.front().contains(u' ')) {
            const QStringList words = wrapped.takeFirst().split(u' ', Qt::SkipEmptyParts);
            forms.push_back(words + wrapped);
        }
        const double preferred = preferredLabelAngle(angles[i]);
        const auto [start, sweep] = angles[i];
        const auto place = [&]() -> std::optional<LabelPlacement> {
            for (const QStringList& lines : forms) {
                const QRectF label = labelRectAt(i, preferred, lines);
                if (fitsRing(label) && isFree(label))
                    return LabelPlacement{i, label, lines};
            }
            // A full slice has nowhere else along it to go.
            if (sweep >= 360)
                return std::nullopt;
            // Where the middle is too narrow, places further along the slice, alternately either side of the
            // middle, with the whole label on its own slice.
            for (double offset = kStep; offset < sweep / 2; offset += kStep)
                for (const QStringList& lines : forms)
                    for (const double angle : {preferred + offset, preferred - offset}) {
                        const QRectF moved = labelRectAt(i, angle, lines);
                        if (fitsRing(moved) && liesOnSlice(moved, start, sweep) && isFree(moved))
                            return LabelPlacement{i, moved, lines};
                    }
            return std::nullopt;
        };
        // An entry whose label fits nowhere gets no label.
        if (auto placement = place())
            placed.push_back(std::move(*placement));
    }
    // Sorted back into entry order for callers that look labels up by index.
    std::sort(placed.begin(), placed.end(),
              [](const LabelPlacement& a, const LabelPlacement& b) { return a.index < b.index; });
    return placed;
}

std::vector<size_t> PieChartView::drawnLabelEntries() const
{
    std::vector<size_t> drawn;
    for (const LabelPlacement& placement : labelPlacements())
        drawn.push_back(placement.index);
    return drawn;
}

void PieChartView::mousePressEvent(QMouseEvent* event)
{
    // Kept for the tap test on release.
    m_pressPosition = event->position();
}

void PieChartView::mouseReleaseEvent(QMouseEvent* event)
{
    // A left-button release within 4 pixels (Manhattan length) of the press is a tap; a longer
    // movement does nothing here.
    if (event->button() == Qt::LeftButton && (event->position() - m_pressPosition).manhattanLength() <= 4)
        performTap(event->position());
}

} // namespace quorvel
