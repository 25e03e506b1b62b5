#pragma once

namespace quorvel {

class ChartAxis;

// Lays out the labels of a value axis. Subclasses choose the step and the number format from the axis
// range before the base computation places the labels (computeAxis is called at every drawing with
// the axis's current ends).
class YAxisRenderer {
public:
    virtual ~YAxisRenderer() = default;
    YAxisRenderer(const YAxisRenderer&) = delete;
    YAxisRenderer& operator=(const YAxisRenderer&) = delete;

    ChartAxis& axis() const { return m_axis; }

    // The base computation places the labels (ChartAxis::computeEntries).
    virtual void computeAxis(double minimum, double maximum);

protected:
    explicit YAxisRenderer(ChartAxis& axis) : m_axis(axis) {}

private:
    ChartAxis& m_axis;
};

} // namespace quorvel
