#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

namespace quorvel {

// One thread that runs short actions at their deadlines (the delayed submissions of the queues).
// Actions with the same deadline run in the order they were scheduled. Lives until the process ends.
class DispatchTimer {
public:
    using Clock = std::chrono::steady_clock;

    static DispatchTimer& shared();

    // The action runs on the timer's thread and must be quick and must not throw.
    void schedule(Clock::time_point deadline, std::function<void()> action);

private:
    DispatchTimer() = default;
    void run();

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::multimap<Clock::time_point, std::function<void()>> m_actions;
    bool m_started = false;
};

} // namespace quorvel
