/*
 * Pending actions sit in a multimap sorted by deadline, and one detached thread runs them;
 * schedule starts that thread on its first call. After that, schedule wakes the thread only for a
 * deadline earlier than every pending one. run sleeps until the earliest deadline, moves every due
 * action out under the mutex, and calls them with the mutex released.
 */
#include "DispatchTimer.h"

#include <thread>
#include <vector>

namespace quorvel {

DispatchTimer& DispatchTimer::shared()
{
    // Never destroyed: its detached thread may still wait on its members while the process exits.
    static auto* timer = new DispatchTimer;
    return *timer;
}

void DispatchTimer::schedule(Clock::time_point deadline, std::function<void()> action)
{
    std::lock_guard lock(m_mutex);
    const bool earliest = m_actions.empty() || deadline < m_actions.begin()->first;
    m_actions.emplace(deadline, std::move(action));
    if (!m_started) {
        m_started = true;
        std::thread([this] { run(); }).detach();
    } else if (earliest) {
        m_changed.notify_one();
    }
}

void DispatchTimer::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (m_actions.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const auto now = Clock::now();
        if (m_actions.begin()->first > now) {
            m_changed.wait_until(lock, m_actions.begin()->first);
            continue;
        }
        std::vector<std::function<void()>> due;
        while (!m_actions.empty() && m_actions.begin()->first <= now) {
            due.push_back(std::move(m_actions.begin()->second));
            m_actions.erase(m_actions.begin());
        }
        // Released so that an action can call schedule on this timer without blocking on the mutex
        // it would otherwise hold.
        lock.unlock();
        for (auto& action : due)
            action();
        due.clear();
        lock.lock();
    }
}

} // namespace quorvel
