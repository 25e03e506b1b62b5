#include "DailyMissingValues.h"

#include <algorithm>
#include <unordered_map>

namespace quorvel {

namespace {

using Values = std::vector<std::pair<YearMonthDay, Decimal>>;
using Days = std::vector<PortfolioSnapshotGroup::DailySnapshot>;

// The days of the series on which the market of each time zone traded, as the histories show them: the days of
// their own values, and the sessions of the zone's market that have opened by now, at the hour its latest known
// session opened, each on the day of the series' calendar its prices count for (sessionDay()).
class TradingDays {
public:
    TradingDays(const Days& days, const std::vector<DailyHistory>& histories, Date now, const Calendar& dayCalendar)
        : m_days(days)
    {
        for (const DailyHistory& history : histories) {
            Zone& zone = m_zones[zoneOf(history)];
            zone.calendar = history.equity->calendar();
            zone.hasOwnValue.resize(days.size(), false);
            if (history.values) {
                // Both in day order.
                auto value = history.values->begin();
                for (std::size_t i = 0; i < days.size() && value != history.values->end(); ++i) {
                    while (value != history.values->end() && value->first < days[i].ymd)
                        ++value;
                    if (value != history.values->end() && value->first == days[i].ymd)
                        zone.hasOwnValue[i] = true;
                }
            }
            if (history.latestSessionOpen && (!zone.latestOpen || *zone.latestOpen < *history.latestSessionOpen))
                zone.latestOpen = history.latestSessionOpen;
            if (!zone.period)
                zone.period = history.equity->recentTradingPeriod();
        }
        if (days.empty())
            return;
        for (auto& [id, zone] : m_zones)
            zone.sessions = MarketSessions::openingAsAt(zone.calendar, zone.latestOpen, zone.period)
                                .sessionDaysBy(now, days.front().ymd, days.back().ymd, dayCalendar);
    }

    // Whether the market of the history's time zone had a session on the series' day at that index that has
    // opened by now.
    bool traded(const DailyHistory& history, std::size_t index) const
    {
        const auto found = m_zones.find(zoneOf(history));
        if (found == m_zones.end())
            return false;
        const Zone& zone = found->second;
        return zone.hasOwnValue[index] ||
               std::binary_search(zone.sessions.begin(), zone.sessions.end(), m_days[index].ymd);
    }

private:
    struct Zone {
        std::vector<bool> hasOwnValue; // by index of the series' days
        std::optional<Date> latestOpen;
        std::optional<DateRange> period; // a trading period of the zone's market, for the hours its sessions close
        Calendar calendar;
        std::vector<YearMonthDay> sessions; // the days of the series' calendar they count for, ascending
    };

    static QString zoneOf(const DailyHistory& history) { return history.equity->calendar().timeZoneId(); }

    const Days& m_days;
    std::unordered_map<QString, Zone> m_zones;
};

// The indices of the days on which the history's value is missing: no value (carried or its own) at all; or,
// its request having failed, no value of its own on a day its market traded that the answer's part does not
// hold whole. `hasValue` tells whether a day's snapshot holds the value; `trading` is there when a request failed.
template <typename HasValue>
std::vector<std::size_t> daysWithoutValue(const Days& days, const DailyHistory& history, const TradingDays* trading,
                                          HasValue hasValue)
{
    std::vector<std::size_t> missing;
    const Values* values = history.values;
    std::size_t own = 0;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const YearMonthDay& day = days[i].ymd;
        while (values && own < values->size() && (*values)[own].first < day)
            ++own;
        const bool isOwn = values && own < values->size() && (*values)[own].first == day;
        // A value, once there, is carried on: without one of its own by the first day, only a failed request's
        // days can miss theirs.
        if (!history.failed && values && !values->empty() && !(day < values->front().first))
            break;
        if (!hasValue(days[i].snapshot))
            missing.push_back(i);
        else if (history.failed && !isOwn && trading->traded(history, i) && !spansHold(history.wholeDays, day))
            missing.push_back(i);
    }
    return missing;
}

bool isHeld(const PortfolioSnapshot& snapshot, const std::shared_ptr<EquityInfo>& equity)
{
    const auto found = snapshot.equitySnapshots().find(equity);
    return found != snapshot.equitySnapshots().end() && !found->second.sharesHeld.isZero();
}

} // namespace

DailyMissingValues findMissingValues(const Days& days, const std::vector<DailyHistory>& histories,
                                     const Currency& primary, Date now, const Calendar& dayCalendar)
{
    // Which days the markets traded matters only to the days of failed requests.
    std::optional<TradingDays> trading;
    if (std::any_of(histories.begin(), histories.end(), [](const DailyHistory& history) { return history.failed; }))
        trading.emplace(days, histories, now, dayCalendar);
    const TradingDays* const traded = trading ? &*trading : nullptr;
    DailyMissingValues result;

    // The equities' own prices, and each one's currency.
    std::unordered_map<Currency, std::vector<const DailyHistory*>> equitiesByCurrency;
    for (const DailyHistory& history : histories) {
        if (history.currency)
            continue;
        const auto& equity = history.equity;
        const Currency currency = equity->currency();
        if (currency == Currency::XXX()) {
            // Priced in a currency not known yet: no rate makes its value.
            for (const auto& daily : days)
                if (isHeld(daily.snapshot, equity)) {
                    result.equitiesWithoutPrice.insert(equity);
                    break;
                }
            continue;
        }
        if (currency != primary)
            equitiesByCurrency[currency].push_back(&history);
        const auto gaps = daysWithoutValue(days, history, traded, [&](const PortfolioSnapshot& snapshot) {
            const auto found = snapshot.equitySnapshots().find(equity);
            return found == snapshot.equitySnapshots().end() || found->second.sharePrice.has_value();
        });
        for (const std::size_t i : gaps)
            if (isHeld(days[i].snapshot, equity)) {
                result.equitiesWithoutPrice.insert(equity);
                break;
            }
    }

    // The foreign currencies' rates, where cash, deposits or a held equity need them.
    for (const DailyHistory& history : histories) {
        if (!history.currency)
            continue;
        const Currency& currency = *history.currency;
        const auto gaps = daysWithoutValue(days, history, traded, [&](const PortfolioSnapshot& snapshot) {
            const auto found = snapshot.currencySnapshots().find(currency);
            return found != snapshot.currencySnapshots().end() && found->second.exchangeRate.has_value();
        });
        PortfolioManager::FetchDailySnapshotsResult::MissingRate missing;
        const auto priced = equitiesByCurrency.find(currency);
        for (const std::size_t i : gaps) {
            const auto cash = days[i].snapshot.currencySnapshot(currency);
            if (!cash.cashOnHand.isZero() || !cash.netCashDeposited.isZero())
                missing.cash = true;
            if (priced != equitiesByCurrency.end())
                for (const DailyHistory* equity : priced->second)
                    if (isHeld(days[i].snapshot, equity->equity))
                        missing.equities.insert(equity->equity);
        }
        if (missing.cash || !missing.equities.empty())
            result.currenciesWithoutRate.emplace(currency, std::move(missing));
    }
    return result;
}

} // namespace quorvel
