/*
 * At most one highlight is kept. A tap runs the hit test, and repeating a tap removes the
 * highlight.
 */
#include "ChartViewBase.h"

namespace quorvel {

void ChartViewBase::highlightValue(std::optional<Highlight> highlight, bool callDelegate)
{
    m_highlighted.clear();
    if (highlight)
        m_highlighted.push_back(*highlight);
    highlightChanged();
    if (!callDelegate || !m_delegate)
        return;
    if (highlight)
        m_delegate->chartValueSelected(*highlight);
    else
        m_delegate->chartValueNothingSelected();
}

void ChartViewBase::performTap(QPointF point)
{
    std::optional<Highlight> highlight = highlightForPoint(point);
    // A repeated tap gives no highlight; storing that empty result lets a third tap select again.
    if (highlight && highlight == m_lastTapped)
        highlight.reset();
    m_lastTapped = highlight;
    highlightValue(highlight, true);
}

} // namespace quorvel
