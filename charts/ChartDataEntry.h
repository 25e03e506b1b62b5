#pragma once

namespace quorvel {

// One point of a line, bar or scatter data set, at chart coordinates.
struct ChartDataEntry {
    double x = 0;
    double y = 0;

    friend bool operator==(const ChartDataEntry&, const ChartDataEntry&) = default;
};

} // namespace quorvel
