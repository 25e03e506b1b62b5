#pragma once

#include "Calendar.h"
#include "Date.h"

#include <cstdint>
#include <optional>

namespace quorvel {

// The whole days from `from` to `to` as the calendar counts them on its wall clock, truncated toward zero:
// for a later `to`, the largest n with from + n days ≤ to. Nothing when the calendar cannot step that far.
std::optional<int64_t> wholeDaysBetween(const Calendar& calendar, Date from, Date to);

} // namespace quorvel
