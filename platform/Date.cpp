#include "Date.h"
#include "ClockOverride.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace quorvel {

namespace {

// The clock that stands in for the system clock, or null. Read on any thread, so it is swapped whole.
std::atomic<std::shared_ptr<const std::function<Date()>>>& overridingClock()
{
    static std::atomic<std::shared_ptr<const std::function<Date()>>> clock;
    return clock;
}

} // namespace

Date Date::now()
{
    if (const auto clock = overridingClock().load(std::memory_order_acquire))
        return (*clock)();
    using namespace std::chrono;
    return Date(duration<double>(system_clock::now().time_since_epoch()).count());
}

ClockOverride::ClockOverride(std::function<Date()> clock)
    : m_previous(overridingClock().exchange(std::make_shared<const std::function<Date()>>(std::move(clock)),
                                            std::memory_order_acq_rel))
{
}

ClockOverride::ClockOverride(Date now) : ClockOverride([now] { return now; }) {}

ClockOverride::~ClockOverride()
{
    overridingClock().store(std::move(m_previous), std::memory_order_release);
}

} // namespace quorvel
