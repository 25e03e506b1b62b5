#pragma once

#include "ChartDataSet.h"

#include <memory>
#include <vector>

namespace quorvel {

// The data sets of one kind that a chart draws together (line data, candle data, bar data, pie data).
class ChartData {
public:
    explicit ChartData(std::vector<std::shared_ptr<ChartDataSet>> dataSets = {}) : m_dataSets(std::move(dataSets)) {}

    const std::vector<std::shared_ptr<ChartDataSet>>& dataSets() const { return m_dataSets; }
    void setDataSets(std::vector<std::shared_ptr<ChartDataSet>> dataSets) { m_dataSets = std::move(dataSets); }

    // The position of the data set in this data, -1 when it is not here.
    int indexOfDataSet(const ChartDataSet* dataSet) const
    {
        for (size_t i = 0; i < m_dataSets.size(); ++i)
            if (m_dataSets[i].get() == dataSet)
                return static_cast<int>(i);
        return -1;
    }

private:
    std::vector<std::shared_ptr<ChartDataSet>> m_dataSets;
};

} // namespace quorvel
