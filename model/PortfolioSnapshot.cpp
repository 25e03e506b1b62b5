/*
 * Implements snapshot equality, the two constructors and a holding's market value. The constructor
 * that takes arbitrary records strips the default ones and then hands over to the
 * WithoutDefaultRecords constructor. That constructor stores a map only when it is non-empty, so
 * an empty map leaves its CopyOnWrite member empty and the accessors return the static empty maps.
 * Equality first tries the cheap shared-map test and only then compares record by record through
 * the maps' own key equality.
 */
#include "PortfolioSnapshot.h"

#include <QtGlobal>

#include <algorithm>

namespace quorvel {

namespace {

// Map equality through the map's key equality. (The containers' own == compares the stored keys with
// the key type's ==, which for shared equities is pointer identity.)
template <typename Map> bool sameRecords(const Map& a, const Map& b)
{
    // Equal sizes matter: with keys unique within each map, finding every key of a in b with an
    // equal record then proves both hold the same keys.
    if (a.size() != b.size())
        return false;
    for (const auto& [key, record] : a) {
        const auto found = b.find(key);
        if (found == b.end() || !(found->second == record))
            return false;
    }
    return true;
}

// The map with its default records left out.
template <typename Map> Map withoutDefaultRecords(Map records)
{
    // A record equal to the value-initialised one is the default that NilIfDefault treats as
    // absent, so it is dropped here.
    std::erase_if(records, [](const auto& entry) { return entry.second == typename Map::mapped_type{}; });
    return records;
}

} // namespace

const PortfolioSnapshot::CurrencySnapshots PortfolioSnapshot::kNoCurrencies;
const PortfolioSnapshot::EquitySnapshots PortfolioSnapshot::kNoEquities;

bool operator==(const PortfolioSnapshot& a, const PortfolioSnapshot& b)
{
    // When both sides hold the very same map, the CopyOnWrite comparison settles that half without
    // visiting a record; otherwise the maps are walked.
    return (a.m_currencySnapshots == b.m_currencySnapshots ||
            sameRecords(a.currencySnapshots(), b.currencySnapshots())) &&
           (a.m_equitySnapshots == b.m_equitySnapshots || sameRecords(a.equitySnapshots(), b.equitySnapshots()));
}

PortfolioSnapshot::PortfolioSnapshot(CurrencySnapshots currencySnapshots, EquitySnapshots equitySnapshots)
    : PortfolioSnapshot(withoutDefaultRecords(std::move(currencySnapshots)),
                        withoutDefaultRecords(std::move(equitySnapshots)), WithoutDefaultRecords{})
{
}

PortfolioSnapshot::PortfolioSnapshot(CurrencySnapshots currencySnapshots, EquitySnapshots equitySnapshots,
                                     WithoutDefaultRecords)
{
    // These are debug-only checks of the caller's promise; in a release build the maps are taken
    // exactly as given.
    Q_ASSERT(std::none_of(currencySnapshots.begin(), currencySnapshots.end(),
                          [](const auto& entry) { return entry.second == CurrencySnapshot{}; }));
    Q_ASSERT(std::none_of(equitySnapshots.begin(), equitySnapshots.end(),
                          [](const auto& entry) { return entry.second == EquitySnapshot{}; }));
    // An empty map is left unstored, so the member stays empty and reads back as kNoCurrencies or
    // kNoEquities.
    if (!currencySnapshots.empty())
        m_currencySnapshots = CopyOnWrite<CurrencySnapshots>(std::move(currencySnapshots));
    if (!equitySnapshots.empty())
        m_equitySnapshots = CopyOnWrite<EquitySnapshots>(std::move(equitySnapshots));
}

// For example, 10 shares at a price of 12.5 with a rate of 1.1 gives 137.5, left unrounded.
std::optional<Decimal> PortfolioSnapshot::marketValue(const std::shared_ptr<EquityInfo>& equity) const
{
    if (!equity)
        return std::nullopt;
    const EquitySnapshot holding = equitySnapshot(equity);
    if (!holding.sharePrice)
        return std::nullopt;
    // The rate is looked up under the equity's own currency, the currency its share price is
    // quoted in.
    const CurrencySnapshot currency = currencySnapshot(equity->currency());
    if (!currency.exchangeRate)
        return std::nullopt;
    return holding.sharesHeld * *holding.sharePrice * *currency.exchangeRate;
}

} // namespace quorvel
