/*
 * A data set whose x and y entries the owner replaces as a whole. It also holds the line width,
 * the circle drawing and the legend mark for whatever draws it. The index accessors meet the
 * ChartDataSet interface by reading the entry vector.
 */
#pragma once

#include "ChartDataEntry.h"
#include "ChartDataSet.h"

#include <vector>

namespace quorvel {

// Points joined by a line.
class LineChartDataSet : public ChartDataSet {
public:
    // The mark in front of the set's label in the legend.
    enum class LegendForm { square, line };

    explicit LineChartDataSet(QString label = QString()) : ChartDataSet(std::move(label)) {}

    Kind kind() const override { return Kind::line; }
    size_t entryCount() const override { return m_entries.size(); }
    // at() throws std::out_of_range for an index at or past entryCount() instead of reading beyond
    // the vector.
    double xAt(size_t index) const override { return m_entries.at(index).x; }
    double yAt(size_t index) const override { return m_entries.at(index).y; }

    const std::vector<ChartDataEntry>& entries() const { return m_entries; }
    // Replaces every entry at once; the argument is moved in, so a caller passing a temporary pays
    // no second copy.
    void replaceEntries(std::vector<ChartDataEntry> entries) { m_entries = std::move(entries); }

    double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width) { m_lineWidth = width; }
    bool drawsCircles() const { return m_drawsCircles; }
    void setDrawsCircles(bool draws) { m_drawsCircles = draws; }
    LegendForm legendForm() const { return m_legendForm; }
    void setLegendForm(LegendForm form) { m_legendForm = form; }

private:
    std::vector<ChartDataEntry> m_entries;
    double m_lineWidth = 1.0;
    bool m_drawsCircles = true;
    LegendForm m_legendForm = LegendForm::square;
};

} // namespace quorvel
