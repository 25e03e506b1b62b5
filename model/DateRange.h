#pragma once

#include "Date.h"

namespace quorvel {

// A half-open range of instants [lowerBound, upperBound). Whoever makes one keeps lowerBound at or before
// upperBound; a range with equal bounds is empty.
struct DateRange {
    Date lowerBound;
    Date upperBound;

    // The empty range at the distant past: what an answer that holds nothing durable reports.
    static constexpr DateRange emptyAtDistantPast() { return {Date::distantPast(), Date::distantPast()}; }

    constexpr bool isEmpty() const { return !(lowerBound < upperBound); }
    constexpr bool contains(Date date) const { return lowerBound <= date && date < upperBound; }

    friend constexpr bool operator==(const DateRange&, const DateRange&) = default;
};

} // namespace quorvel
