#include "CalendarDays.h"

#include "DateComponents.h"

#include <cmath>

namespace quorvel {

std::optional<int64_t> wholeDaysBetween(const Calendar& calendar, Date from, Date to)
{
    const auto plusDays = [&](int64_t days) {
        DateComponents step;
        step.day = days;
        return calendar.adding(step, from);
    };
    const double seconds = to.secondsSince(from);
    if (!std::isfinite(seconds))
        return std::nullopt;
    // Start from the count of 24-hour days and correct it by the wall clock: daylight-saving changes move it
    // by at most one day.
    auto days = static_cast<int64_t>(std::trunc(seconds / 86400.0));
    const bool forward = to >= from;
    const auto reached = [&](int64_t n) -> std::optional<bool> {
        const auto at = plusDays(n);
        if (!at)
            return std::nullopt;
        return forward ? *at <= to : *at >= to;
    };
    for (;;) {
        const auto ok = reached(days);
        if (!ok)
            return std::nullopt;
        if (*ok || days == 0)
            break;
        days += forward ? -1 : 1;
    }
    for (;;) {
        const auto further = reached(forward ? days + 1 : days - 1);
        if (!further)
            return std::nullopt;
        if (!*further)
            break;
        days += forward ? 1 : -1;
    }
    return days;
}

} // namespace quorvel
