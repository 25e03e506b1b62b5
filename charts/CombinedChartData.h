#pragma once

#include "ChartData.h"

#include <memory>
#include <vector>

namespace quorvel {

// What a combined chart shows: optional line, candle and bar data over one x axis.
struct CombinedChartData {
    std::shared_ptr<ChartData> lineData;
    std::shared_ptr<ChartData> candleData;
    std::shared_ptr<ChartData> barData;

    // The sub-data present, in this order: line, candle, bar. A highlight's dataIndex counts in it.
    std::vector<std::shared_ptr<ChartData>> allData() const
    {
        std::vector<std::shared_ptr<ChartData>> all;
        for (const auto& data : {lineData, candleData, barData})
            if (data)
                all.push_back(data);
        return all;
    }
};

} // namespace quorvel
