#pragma once

#include <cstddef>

namespace quorvel {

// One highlighted entry: its chart coordinates and where it sits in the chart's data (dataIndex
// counts the combined data's sub-data, or is 0 in a pie chart; dataSetIndex counts the data sets in
// that sub-data; entryIndex the entries of that data set).
struct Highlight {
    double x = 0;
    double y = 0;
    int dataIndex = 0;
    int dataSetIndex = 0;
    size_t entryIndex = 0;

    friend bool operator==(const Highlight&, const Highlight&) = default;
};

} // namespace quorvel
