#pragma once

#include <compare>
#include <functional>

namespace quorvel {

// An instant: seconds since 1970-01-01 00:00 UTC, exactly what the databases store as REAL.
struct Date {
    double secondsSince1970 = 0;

    static constexpr double kDistantPast = -62135769600.0;   // the platform's earliest instant
    static constexpr double kDistantFuture = 64092211200.0;  // the platform's latest instant

    constexpr Date() = default;
    constexpr explicit Date(double seconds) : secondsSince1970(seconds) {}

    static constexpr Date distantPast() { return Date(kDistantPast); }
    static constexpr Date distantFuture() { return Date(kDistantFuture); }
    static Date now(); // the system clock, or the one a ClockOverride stands in for it

    constexpr Date addingSeconds(double seconds) const { return Date(secondsSince1970 + seconds); }
    constexpr double secondsSince(Date other) const { return secondsSince1970 - other.secondsSince1970; }

    friend constexpr bool operator==(Date a, Date b) = default;
    friend constexpr auto operator<=>(Date a, Date b) = default;
};

} // namespace quorvel

template <>
struct std::hash<quorvel::Date> {
    size_t operator()(quorvel::Date d) const noexcept { return std::hash<double>()(d.secondsSince1970); }
};
