#pragma once

#include <cstdint>
#include <optional>

#include <QString>

namespace quorvel {

// A set of calendar fields, each present or absent; absent equals absent. Intervals, presets and the
// stored scenario dates are date components. Their stored JSON form is one member per present field,
// under the field's name ("year", "weekOfYear", …; "timeZone" holds the zone identifier).
struct DateComponents {
    std::optional<int64_t> era;
    std::optional<int64_t> year;
    std::optional<int64_t> month;
    std::optional<int64_t> day;
    std::optional<int64_t> hour;
    std::optional<int64_t> minute;
    std::optional<int64_t> second;
    std::optional<int64_t> nanosecond;
    std::optional<int64_t> weekday;
    std::optional<int64_t> weekdayOrdinal;
    std::optional<int64_t> quarter;
    std::optional<int64_t> weekOfMonth;
    std::optional<int64_t> weekOfYear;
    std::optional<int64_t> yearForWeekOfYear;
    std::optional<QString> timeZone; // IANA identifier

    friend bool operator==(const DateComponents&, const DateComponents&) = default;
};

} // namespace quorvel
