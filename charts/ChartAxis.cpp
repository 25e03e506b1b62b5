/*
 * Links a ChartAxis to its QCustomPlot axis. The constructor installs a ticker, and whenever
 * QCustomPlot generates ticks, the ticker computes label positions for the visible range and asks
 * labelText for each label's text. Each setter writes to the QCustomPlot axis or keeps its own
 * state, then calls the changed callback so that the chart lays out and redraws.
 */
#include "ChartAxis.h"

#include "YAxisRenderer.h"

#include <qcustomplot.h>

#include <cmath>

namespace quorvel {

namespace {

// Hands QCustomPlot the label positions and texts of a ChartAxis.
class ChartAxisTicker : public QCPAxisTicker {
public:
    explicit ChartAxisTicker(ChartAxis& axis) : m_axis(axis) {}

    void generate(const QCPRange& range, const QLocale&, QChar, int, QVector<double>& ticks, QVector<double>* subTicks,
                  QVector<QString>* tickLabels) override
    {
        // This must run before entries() is read, because it refills them for the range now shown.
        m_axis.computeAxis(range.lower, range.upper);
        ticks = QVector<double>(m_axis.entries().begin(), m_axis.entries().end());
        if (subTicks)
            subTicks->clear();
        if (tickLabels) {
            tickLabels->clear();
            for (double tick : ticks)
                tickLabels->append(m_axis.labelText(tick));
        }
    }

private:
    ChartAxis& m_axis;
};

// The step rounded up to one significant digit, then to 1, 2, 2.5 or 5 times its power of ten.
double niceStep(double rawStep)
{
    // Examples: a raw step of 16.67 has magnitude 10 and mantissa 1.667, giving 20; a raw step of
    // 0.37 gives 0.5; a mantissa above 5 goes to the next power of ten. The 1e-9 keeps a mantissa
    // a rounding error above 2.5 at 2.5. The caller must pass a positive, finite step.
    const double magnitude = std::pow(10.0, std::floor(std::log10(rawStep)));
    const double mantissa = rawStep / magnitude;
    for (double nice : {1.0, 2.0, 2.5, 5.0})
        if (mantissa <= nice + 1e-9)
            return nice * magnitude;
    return 10 * magnitude;
}

} // namespace

ChartAxis::ChartAxis(QCPAxis* axis, std::function<void()> changed) : m_axis(axis), m_changed(std::move(changed))
{
    // The ticker holds a reference to this ChartAxis, so tick positions and texts come from its
    // entries and formatter.
    m_axis->setTicker(QSharedPointer<QCPAxisTicker>(new ChartAxisTicker(*this)));
    m_axis->setSubTicks(false);
    m_axis->setTickLength(0, 0);
}

ChartAxis::~ChartAxis() = default;

void ChartAxis::setDrawsLabels(bool draws)
{
    m_drawsLabels = draws;
    m_axis->setTickLabels(draws);
    m_axis->setTicks(draws);
    m_changed();
}

void ChartAxis::setDrawsGridLines(bool draws)
{
    m_drawsGridLines = draws;
    m_axis->grid()->setVisible(draws);
    m_changed();
}

void ChartAxis::setDrawsAxisLine(bool draws)
{
    m_drawsAxisLine = draws;
    m_axis->setBasePen(draws ? QPen(Qt::gray, 1) : QPen(Qt::NoPen));
    m_changed();
}

QFont ChartAxis::labelFont() const
{
    return m_axis->tickLabelFont();
}

void ChartAxis::setLabelFont(const QFont& font)
{
    m_axis->setTickLabelFont(font);
    m_changed();
}

QColor ChartAxis::labelColor() const
{
    return m_axis->tickLabelColor();
}

void ChartAxis::setLabelColor(const QColor& color)
{
    m_axis->setTickLabelColor(color);
    m_changed();
}

void ChartAxis::setAxisMinimum(std::optional<double> minimum)
{
    m_axisMinimum = minimum;
    m_changed();
}

void ChartAxis::setAxisMaximum(std::optional<double> maximum)
{
    m_axisMaximum = maximum;
    m_changed();
}

QString ChartAxis::labelText(double value) const
{
    if (m_valueFormatter)
        return m_valueFormatter->stringForValue(value, *this);
    return QString::number(value);
}

void ChartAxis::computeEntries(double minimum, double maximum)
{
    m_entries.clear();
    const double span = std::abs(maximum - minimum);
    // Zero, NaN or infinite spans and non-positive label counts produce no labels, which also
    // keeps log10 in niceStep away from zero.
    if (m_labelCount <= 0 || !std::isfinite(span) || span <= 0)
        return;
    // Example: 0 to 100 with 6 labels gives a raw step of 16.67, rounded to 20. A granularity of
    // 25 would raise it to 25.
    double step = niceStep(span / m_labelCount);
    if (m_granularity > 0 && step < m_granularity)
        step = m_granularity;
    // The bounds may arrive reversed, so the low and high ends are sorted here first.
    const double low = std::min(minimum, maximum);
    const double high = std::max(minimum, maximum);
    const double first = std::ceil(low / step) * step;
    const double last = std::floor(high / step) * step;
    if (!std::isfinite(first) || !std::isfinite(last))
        return;
    const double count = std::round((last - first) / step);
    // The label count is capped at 1000.
    if (count < 0 || count > 1000)
        return;
    for (int i = 0; i <= static_cast<int>(count); ++i) {
        const double value = first + i * step;
        // A value within a billionth of a step of zero is set to exact 0, so rounding error prints
        // as neither a tiny number nor "-0".
        m_entries.push_back(std::abs(value) < step * 1e-9 ? 0.0 : value); // no "-0"
    }
}

void ChartAxis::computeAxis(double minimum, double maximum)
{
    // When a renderer is set, computeEntries is not called here.
    if (m_renderer)
        m_renderer->computeAxis(minimum, maximum);
    else
        computeEntries(minimum, maximum);
}

void ChartAxis::addLimitLine(const ChartLimitLine& line)
{
    m_limitLines.push_back(line);
    m_changed();
}

void ChartAxis::addLimitLines(const std::vector<ChartLimitLine>& lines)
{
    m_limitLines.insert(m_limitLines.end(), lines.begin(), lines.end());
    m_changed();
}

void ChartAxis::removeLimitLine(size_t index)
{
    // An index out of range removes nothing, but the chart is still told of a change.
    if (index < m_limitLines.size())
        m_limitLines.erase(m_limitLines.begin() + static_cast<std::ptrdiff_t>(index));
    m_changed();
}

void ChartAxis::removeAllLimitLines()
{
    m_limitLines.clear();
    m_changed();
}

} // namespace quorvel
