#pragma once

// Which values of a portfolio's daily snapshots are missing: the rule behind the value chart's warning.

#include "Calendar.h"
#include "Currency.h"
#include "Decimal.h"
#include "EquityInfo.h"
#include "PortfolioManager.h"
#include "PortfolioSnapshotGroup.h"
#include "SessionDays.h"
#include "YearMonthDay.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quorvel {

// One price or rate history that daily snapshots asked for, as the missing values are judged from it.
struct DailyHistory {
    // The equity, or the currency pair of a foreign currency's rates.
    std::shared_ptr<EquityInfo> equity;
    // Set for a foreign currency's rates.
    std::optional<Currency> currency;
    // Its own values by day, in day order (the day before the range takes the last one on or before it); null
    // when it has none.
    const std::vector<std::pair<YearMonthDay, Decimal>>* values = nullptr;
    // Whether the request failed, in part or whole.
    bool failed = false;
    // Of a failed request: the days the part of the answer that came holds whole, in ascending order.
    std::vector<DaySpan> wholeDays;
    // When the latest session known of the equity opened (a daily bar starts with its session), if known: the
    // hour of the day its sessions open.
    std::optional<Date> latestSessionOpen;
};

struct DailyMissingValues {
    PortfolioManager::EquitySet equitiesWithoutPrice;
    PortfolioManager::FetchDailySnapshotsResult::MissingRates currenciesWithoutRate;
};

// The values missing on the days of completed daily snapshots, by the rule PortfolioManager::fetchDailySnapshots
// states, of the equities and foreign currencies the histories are of, at the instant `now`. The days are in
// order, in `dayCalendar`; a session's day is the day of `dayCalendar` its prices count for (sessionDay()). Reads only its arguments
// and the equities' calendars and currencies.
DailyMissingValues findMissingValues(const std::vector<PortfolioSnapshotGroup::DailySnapshot>& days,
                                     const std::vector<DailyHistory>& histories, const Currency& primary, Date now,
                                     const Calendar& dayCalendar);

} // namespace quorvel
