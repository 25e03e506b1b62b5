#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <cstddef>

namespace quorvel {

// A labelled series of entries that a chart draws in one style. Shared (std::shared_ptr) between the
// view that builds it and the chart that draws it; the chart reads it again whenever it is told that
// its data changed. Every data set lives on the main thread.
class ChartDataSet {
public:
    enum class Kind { line, candle, bar, pie };

    explicit ChartDataSet(QString label) : m_label(std::move(label)) {}
    virtual ~ChartDataSet() = default;
    ChartDataSet(const ChartDataSet&) = delete;
    ChartDataSet& operator=(const ChartDataSet&) = delete;

    virtual Kind kind() const = 0;

    // Entries in x order. A candle's y is the middle of its shadow, a pie slice's y its value and its
    // x its position.
    virtual size_t entryCount() const = 0;
    virtual double xAt(size_t index) const = 0;
    virtual double yAt(size_t index) const = 0;

    const QString& label() const { return m_label; }
    void setLabel(const QString& label) { m_label = label; }

    // Colours by entry (a line uses the first); a single black when never set.
    const QList<QColor>& colors() const { return m_colors; }
    void setColors(const QList<QColor>& colors) { m_colors = colors; }
    QColor color(size_t index = 0) const
    {
        return m_colors.isEmpty() ? QColor(Qt::black) : m_colors[static_cast<qsizetype>(index) % m_colors.size()];
    }

    bool drawsValues() const { return m_drawsValues; }
    void setDrawsValues(bool draws) { m_drawsValues = draws; }

    // Whether the chart may highlight the set's entries under the pointer or on a click.
    bool isHighlightEnabled() const { return m_highlightEnabled; }
    void setHighlightEnabled(bool enabled) { m_highlightEnabled = enabled; }

    // How a highlighted entry is marked: lines through it in this colour, width and dash pattern
    // (lengths drawn and left out, in points). Pie slices are marked by moving them outward instead.
    QColor highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QColor& color) { m_highlightColor = color; }
    double highlightLineWidth() const { return m_highlightLineWidth; }
    void setHighlightLineWidth(double width) { m_highlightLineWidth = width; }
    const QList<qreal>& highlightDashLengths() const { return m_highlightDashLengths; }
    void setHighlightDashLengths(const QList<qreal>& lengths) { m_highlightDashLengths = lengths; }

private:
    QString m_label;
    QList<QColor> m_colors;
    bool m_drawsValues = true;
    bool m_highlightEnabled = true;
    QColor m_highlightColor = QColor(255, 187, 115);
    double m_highlightLineWidth = 0.5;
    QList<qreal> m_highlightDashLengths;
};

} // namespace quorvel
