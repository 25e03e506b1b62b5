/*
 * Candle entries live in one vector that replaceEntries swaps whole; the base-class accessors read
 * each candle's x, and its y from the shadow.
 */
#pragma once

#include "ChartDataSet.h"

#include <vector>

namespace quorvel {

// One candle per entry: a shadow from high to low and a body from open to close.
class CandleChartDataSet : public ChartDataSet {
public:
    struct Entry {
        double x = 0;
        double shadowHigh = 0;
        double shadowLow = 0;
        double open = 0;
        double close = 0;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    explicit CandleChartDataSet(QString label = QString()) : ChartDataSet(std::move(label)) {}

    Kind kind() const override { return Kind::candle; }
    size_t entryCount() const override { return m_entries.size(); }
    double xAt(size_t index) const override { return m_entries.at(index).x; }
    // The y is the midpoint of the shadow: high 12 and low 8 give 10. An index past the end makes
    // at() throw std::out_of_range.
    double yAt(size_t index) const override
    {
        const Entry& entry = m_entries.at(index);
        return (entry.shadowHigh + entry.shadowLow) / 2;
    }

    const std::vector<Entry>& entries() const { return m_entries; }
    void replaceEntries(std::vector<Entry> entries) { m_entries = std::move(entries); }

private:
    std::vector<Entry> m_entries;
};

} // namespace quorvel
