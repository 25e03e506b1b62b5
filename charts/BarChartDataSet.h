/*
 * Stores a bar chart's entries in one vector and answers the base data set's count and coordinate
 * queries from it.
 */
#pragma once

#include "ChartDataEntry.h"
#include "ChartDataSet.h"

#include <vector>

namespace quorvel {

// One bar per entry, from zero to its y.
class BarChartDataSet : public ChartDataSet {
public:
    explicit BarChartDataSet(QString label = QString()) : ChartDataSet(std::move(label)) {}

    Kind kind() const override { return Kind::bar; }
    size_t entryCount() const override { return m_entries.size(); }
    // at() throws std::out_of_range for an index at or past entryCount() instead of reading past
    // the vector.
    double xAt(size_t index) const override { return m_entries.at(index).x; }
    double yAt(size_t index) const override { return m_entries.at(index).y; }

    const std::vector<ChartDataEntry>& entries() const { return m_entries; }
    void replaceEntries(std::vector<ChartDataEntry> entries) { m_entries = std::move(entries); }

private:
    std::vector<ChartDataEntry> m_entries;
};

} // namespace quorvel
