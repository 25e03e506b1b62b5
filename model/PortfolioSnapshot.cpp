#include "PortfolioSnapshot.h"

#include <QtGlobal>

#include <algorithm>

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
    : m_currencySnapshots(std::move(currencySnapshots)), m_equitySnapshots(std::move(equitySnapshots))
{
    std::erase_if(m_currencySnapshots, [](const auto& entry) { return entry.second == CurrencySnapshot{}; });
    std::erase_if(m_equitySnapshots, [](const auto& entry) { return entry.second == EquitySnapshot{}; });
}

PortfolioSnapshot::PortfolioSnapshot(CurrencySnapshots currencySnapshots, EquitySnapshots equitySnapshots,
                                     WithoutDefaultRecords)
    : m_currencySnapshots(std::move(currencySnapshots)), m_equitySnapshots(std::move(equitySnapshots))
{
    Q_ASSERT(std::none_of(m_currencySnapshots.begin(), m_currencySnapshots.end(),
                          [](const auto& entry) { return entry.second == CurrencySnapshot{}; }));
    Q_ASSERT(std::none_of(m_equitySnapshots.begin(), m_equitySnapshots.end(),
                          [](const auto& entry) { return entry.second == EquitySnapshot{}; }));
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
