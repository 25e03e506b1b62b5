#pragma once

#include "Date.h"

#include <functional>
#include <memory>

namespace quorvel {

// Stands another clock in for the system clock that Date::now() reads, for as long as it lives: tests and the
// screenshot walk use it to stand before the open, mid-session, after the close or on a weekend. Overrides nest;
// the innermost one answers. Make and drop overrides on one thread; the clock itself may be read on any thread
// and must be safe to call there.
class ClockOverride {
public:
    explicit ClockOverride(std::function<Date()> clock);
    // A clock that stands still at `now`.
    explicit ClockOverride(Date now);
    ~ClockOverride();

    ClockOverride(const ClockOverride&) = delete;
    ClockOverride& operator=(const ClockOverride&) = delete;

private:
    std::shared_ptr<const std::function<Date()>> m_previous;
};

} // namespace quorvel
