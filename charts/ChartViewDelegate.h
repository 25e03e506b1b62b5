#pragma once

#include "Highlight.h"

namespace quorvel {

// What a chart view tells its delegate about the user's clicks. Calls come on the main thread, from
// the chart's own mouse handling only (never from programmatic highlighting).
class ChartViewDelegate {
public:
    virtual ~ChartViewDelegate() = default;
    // A click on an entry selected it.
    virtual void chartValueSelected(const Highlight& highlight) = 0;
    // A click away from every entry, or on the selected one, removed the selection.
    virtual void chartValueNothingSelected() = 0;
    // A double click with double-click zoom on; the factors are 1 when scaling is off.
    virtual void chartScaled(double scaleX, double scaleY) = 0;
};

} // namespace quorvel
