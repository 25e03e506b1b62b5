// The cost base journal entries move into and out of a portfolio, which its gain counts as put in and taken out.
#include "PortfolioManager.h"

#include "PortfolioTransaction.h"

namespace quorvel {

Decimal PortfolioManager::journaledCostBase(const PortfolioTransaction& entry)
{
    if (!entry.basic.kind.journaledShares())
        return Decimal();
    // In: the prior cost base plus the cost base added; out: the prior cost base kept in proportion to the shares
    // kept. Either way the difference, in the primary currency, whatever currency the equity trades in.
    const auto before = entry.costBasePrior;
    const auto after = entry.costBaseNet();
    if (!before || !after)
        return Decimal();
    return *after - *before;
}

Decimal PortfolioManager::journaledCostBase(const Portfolio& portfolio)
{
    Decimal total;
    for (const auto& entry : portfolio.transactions())
        total += journaledCostBase(*entry);
    return total;
}

} // namespace quorvel
