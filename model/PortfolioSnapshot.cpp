#include "PortfolioSnapshot.h"

namespace quorvel {

namespace {

// Map equality through the map's key equality. (The containers' own == compares the stored keys with
// the key type's ==, which for shared equities is pointer identity.)
template <typename Map> bool sameRecords(const Map& a, const Map& b)
{
    if (a.size() != b.size())
        return false;
    for (const auto& [key, record] : a) {
        const auto found = b.find(key);
        if (found == b.end() || !(found->second == record))
            return false;
    }
    return true;
}

} // namespace

bool operator==(const PortfolioSnapshot& a, const PortfolioSnapshot& b)
{
    return sameRecords(a.m_currencySnapshots, b.m_currencySnapshots) &&
           sameRecords(a.m_equitySnapshots, b.m_equitySnapshots);
}

PortfolioSnapshot::PortfolioSnapshot(CurrencySnapshots currencySnapshots, EquitySnapshots equitySnapshots)
{
    for (auto& [currency, record] : currencySnapshots)
        setCurrencySnapshot(currency, std::move(record));
    for (auto& [equity, record] : equitySnapshots)
        setEquitySnapshot(equity, std::move(record));
}

std::optional<Decimal> PortfolioSnapshot::marketValue(const std::shared_ptr<EquityInfo>& equity) const
{
    if (!equity)
        return std::nullopt;
    const EquitySnapshot holding = equitySnapshot(equity);
    if (!holding.sharePrice)
        return std::nullopt;
    const CurrencySnapshot currency = currencySnapshot(equity->currency());
    if (!currency.exchangeRate)
        return std::nullopt;
    return holding.sharesHeld * *holding.sharePrice * *currency.exchangeRate;
}

} // namespace quorvel
