/*
 * Sets up a scenario portfolio and reads its holdings: shares and cash come from the latest year
 * snapshot, and totalValue prices the shares at the last ledger entry's reference price.
 */
#include "ScenarioPortfolio.h"

#include "PortfolioManager.h"

namespace quorvel {

ScenarioPortfolio::Transaction::Transaction(BasicTransaction basic, std::weak_ptr<Portfolio> portfolio, bool isDirty)
    : PortfolioTransaction(std::move(basic), std::move(portfolio), isDirty)
{
}

ScenarioPortfolio::ScenarioPortfolio(std::shared_ptr<EquityInfo> equity, std::weak_ptr<PortfolioManager> manager)
    : Portfolio(std::move(manager), equity->currency()), m_equity(std::move(equity))
{
    name = m_equity->symbol() + QStringLiteral(" Scenario");
    allowsNegativeBalances = false;
    usesCashAccounts = true;
}

Decimal ScenarioPortfolio::sharesHeld() const
{
    // Without any year snapshot the holdings read as 0.
    if (snapshotsByYear.empty())
        return Decimal();
    return snapshotsByYear.rbegin()->second.equitySnapshot(m_equity).sharesHeld;
}

Decimal ScenarioPortfolio::cashOnHand() const
{
    if (snapshotsByYear.empty())
        return Decimal();
    return snapshotsByYear.rbegin()->second.currencySnapshot(primaryCurrency).cashOnHand;
}

Decimal ScenarioPortfolio::totalValue() const
{
    Decimal price;
    const auto& entries = transactions();
    if (!entries.empty()) {
        // An entry that is not a scenario transaction leaves the price 0, so only cash counts.
        // Example: 98 shares at 10.20 plus cash 20 give 1019.60.
        if (const auto* last = dynamic_cast<const Transaction*>(entries.back().get()))
            price = last->mostRecentSharePrice;
    }
    return price * sharesHeld() + cashOnHand();
}

} // namespace quorvel
