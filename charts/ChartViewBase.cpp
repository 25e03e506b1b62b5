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
    const bool sameAsSelected = highlight && !m_highlighted.empty() && m_highlighted.front() == *highlight;
    highlightValue(sameAsSelected ? std::nullopt : highlight, true);
}

} // namespace quorvel
