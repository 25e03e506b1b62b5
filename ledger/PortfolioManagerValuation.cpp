// A portfolio's value at its current holdings, from the recent prices the quote provider keeps.
#include "PortfolioManager.h"

#include "PortfolioManagerError.h"
#include "QuotedText.h"
#include "QuoteProvider.h"

#include <unordered_map>
#include <unordered_set>

namespace quorvel {

namespace {

// The holdings after the last entry: the year-end snapshot of the latest year, or the empty snapshot.
PortfolioSnapshot latestSnapshot(const Portfolio& portfolio)
{
    const auto& years = portfolio.snapshotsByYear;
    return years.empty() ? PortfolioSnapshot() : years.rbegin()->second;
}

// The foreign currencies whose rates value the holdings: that of every cash entry, whatever the sign of its cash
// (its deposits are converted too), and that of every equity held. The valuation reads these rates and no other,
// and the refresh asks for their pairs, so that no rate the value needs goes stale or stays missing. The unknown
// currency XXX of an equity its provider has not described yet is not among them: no pair converts it.
std::unordered_set<Currency> ratedCurrencies(const PortfolioSnapshot& snapshot, const Currency& primary)
{
    std::unordered_set<Currency> currencies;
    for (const auto& [currency, record] : snapshot.currencySnapshots())
        currencies.insert(currency);
    for (const auto& [equity, record] : snapshot.equitySnapshots())
        if (!record.sharesHeld.isZero())
            currencies.insert(equity->currency());
    currencies.erase(primary);
    currencies.erase(Currency::XXX());
    return currencies;
}

// The newest price known of an equity or currency pair: its recent quote's, unless the latest daily bar read of it
// tells a newer one (a chart answered after the last refresh, one that failed, or the quote cache offline), as the
// last day of its daily snapshots takes it.
std::optional<Decimal> newestPrice(const EquityInfo& equity, const std::unordered_map<QString, LatestBar>* latestBars)
{
    const auto price = equity.recentPrice();
    if (!latestBars)
        return price;
    const auto found = latestBars->find(equity.id());
    if (found == latestBars->end())
        return price;
    const LatestBar& bar = found->second;
    const auto date = equity.recentDate();
    if (!price)
        return bar.close;
    // A price that names no day is the refresh's latest word: nothing tells that the bar came after it.
    if (!date)
        return price;
    const auto period = equity.recentTradingPeriod();
    const Date open = recentSessionOpen(*date, period ? std::optional(period->lowerBound) : std::nullopt,
                                        equity.calendar(), bar.sessionOpen);
    return barIsNewer(bar, open, equity.calendar()) ? bar.close : price;
}

} // namespace

PortfolioManager::Valuation PortfolioManager::valuation(const std::shared_ptr<Portfolio>& portfolio) const
{
    if (!portfolio || portfolio->manager.lock().get() != this)
        throw PortfolioManagerError::invalidPortfolio(
            QStringLiteral("Portfolio is unmanaged or has the wrong manager!"));
    const PortfolioSnapshot snapshot = latestSnapshot(*portfolio);
    const Currency primary = portfolio->primaryCurrency;

    const auto* latestBars = m_latestBars ? &m_latestBars->byEquity : nullptr;
    // Units of the primary currency per unit of the currency, asked of the provider once per currency.
    const std::unordered_set<Currency> rated = ratedCurrencies(snapshot, primary);
    std::unordered_map<Currency, Decimal> rates;
    const auto rateOf = [&](const Currency& currency) -> Decimal {
        if (currency == primary)
            return Decimal(1);
        if (const auto known = rates.find(currency); known != rates.end())
            return known->second;
        std::optional<Decimal> price;
        if (m_quoteProvider && rated.contains(currency))
            price = newestPrice(*m_quoteProvider->currencyPairEquityInfo(currency, primary), latestBars);
        if (!price)
            throw PortfolioManagerError::foreignExchangeRateMissing(currency);
        return rates.emplace(currency, *price).first->second;
    };

    Valuation result{primary, Decimal(), Decimal()};
    for (const auto& [currency, record] : snapshot.currencySnapshots()) {
        const Decimal rate = rateOf(currency);
        result.netCashDeposited += record.netCashDeposited * rate;
        result.totalValue += record.cashOnHand * rate;
    }
    for (const auto& [equity, record] : snapshot.equitySnapshots()) {
        // Kept for its cost base or realised gain: no shares, nothing to price.
        if (record.sharesHeld.isZero())
            continue;
        const auto price = newestPrice(*equity, latestBars);
        if (!price)
            throw PortfolioManagerError::ledgerInconsistency(QStringLiteral("No recent share price for ") +
                                                             visibleText(equity->symbol()) + QStringLiteral("."));
        const Decimal rate = rateOf(equity->currency());
        result.totalValue += (record.sharesHeld * *price) * rate;
    }
    result.journaledCostBase = journaledCostBase(*portfolio);
    return result;
}

PortfolioManager::EquitySet PortfolioManager::equitiesForValuation(const std::shared_ptr<Portfolio>& portfolio) const
{
    if (!portfolio || portfolio->manager.lock().get() != this)
        throw PortfolioManagerError::invalidPortfolio(
            QStringLiteral("Portfolio is unmanaged or has the wrong manager!"));
    const PortfolioSnapshot snapshot = latestSnapshot(*portfolio);
    const Currency primary = portfolio->primaryCurrency;

    EquitySet equities;
    for (const auto& [equity, record] : snapshot.equitySnapshots())
        equities.insert(equity);
    // An equity not yet described by its provider is priced in the unknown currency: its pair comes once its
    // first quote has told its currency.
    if (m_quoteProvider)
        for (const auto& currency : ratedCurrencies(snapshot, primary))
            equities.insert(m_quoteProvider->currencyPairEquityInfo(currency, primary));
    return equities;
}

} // namespace quorvel
