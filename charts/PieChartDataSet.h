#pragma once

#include "ChartDataSet.h"

#include <vector>

namespace quorvel {

// One slice per entry, its angle in proportion to its value; an entry's x is its position in the list.
class PieChartDataSet : public ChartDataSet {
public:
    struct Entry {
        double value = 0;
        QString label;
    };

    explicit PieChartDataSet(QString label = QString()) : ChartDataSet(std::move(label)) {}

    Kind kind() const override { return Kind::pie; }
    size_t entryCount() const override { return m_entries.size(); }
    double xAt(size_t index) const override { return static_cast<double>(index); }
    double yAt(size_t index) const override { return m_entries.at(index).value; }

    const std::vector<Entry>& entries() const { return m_entries; }
    void replaceEntries(std::vector<Entry> entries) { m_entries = std::move(entries); }

private:
    std::vector<Entry> m_entries;
};

} // namespace quorvel
