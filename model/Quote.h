#pragma once

#include "Date.h"
#include "Decimal.h"

#include <cstdint>
#include <optional>

#include <QString>

namespace quorvel {

// One price bar. Lists of quotes run in ascending fromDate order.
struct Quote {
    Date fromDate;
    Date toDate;
    std::optional<Decimal> open;
    std::optional<Decimal> close;
    std::optional<Decimal> low;
    std::optional<Decimal> high;
    std::optional<int64_t> volume;
    bool isPartial = false; // the bar's period was still running when it was made
    bool isCached = false;  // served from the quote cache rather than fetched

    // "… - …: open 12.5; close 13; low ?; high 13.2; volume 1000" ("?" for an absent value).
    QString description() const;

    // Dates and values only; the two flags take no part.
    friend bool operator==(const Quote& a, const Quote& b);
};

} // namespace quorvel
