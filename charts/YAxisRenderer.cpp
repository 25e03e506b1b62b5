/*
 * Forwards both ends, unchanged, to the wrapped axis's entry computation.
 */
#include "YAxisRenderer.h"

#include "ChartAxis.h"

namespace quorvel {

void YAxisRenderer::computeAxis(double minimum, double maximum)
{
    m_axis.computeEntries(minimum, maximum);
}

} // namespace quorvel
