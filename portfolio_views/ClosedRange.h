#pragma once

#include <QtGlobal>

namespace quorvel {

// A range that includes both its bounds. Its lower bound never exceeds its upper bound: making one with the
// bounds reversed is a programming error and stops the program.
template <typename Bound> class ClosedRange {
public:
    ClosedRange(Bound lowerBound, Bound upperBound) : m_lowerBound(lowerBound), m_upperBound(upperBound)
    {
        if (m_upperBound < m_lowerBound)
            qFatal("ClosedRange: the lower bound exceeds the upper bound");
    }

    const Bound& lowerBound() const noexcept { return m_lowerBound; }
    const Bound& upperBound() const noexcept { return m_upperBound; }
    bool contains(const Bound& value) const { return !(value < m_lowerBound) && !(m_upperBound < value); }

    friend bool operator==(const ClosedRange&, const ClosedRange&) = default;

private:
    Bound m_lowerBound;
    Bound m_upperBound;
};

} // namespace quorvel
