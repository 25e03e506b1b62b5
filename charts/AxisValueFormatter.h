#pragma once

#include <QString>

namespace quorvel {

class ChartAxis;

// Gives an axis the text of each label.
class AxisValueFormatter {
public:
    virtual ~AxisValueFormatter() = default;
    virtual QString stringForValue(double value, const ChartAxis& axis) = 0;
};

} // namespace quorvel
