#include "DispatchThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

namespace quorvel {

namespace {

// Hard limit on threads, however many of them wait.
constexpr std::size_t kMaximumThreads = 256;
constexpr auto kIdleTimeout = std::chrono::seconds(10);

thread_local bool t_isPoolThread = false;

} // namespace

DispatchThreadPool& DispatchThreadPool::shared()
{
    // Never destroyed: detached threads may still wait on its members while the process exits.
    static auto* pool = new DispatchThreadPool;
    return *pool;
}

DispatchThreadPool::DispatchThreadPool() : m_concurrency(std::max<std::size_t>(4, std::thread::hardware_concurrency()))
{
}

void DispatchThreadPool::submit(std::function<void()> task)
{
    std::lock_guard lock(m_mutex);
    m_tasks.push_back(std::move(task));
    startThreadIfNeeded();
}

void DispatchThreadPool::startThreadIfNeeded()
{
    if (m_tasks.empty())
        return;
    if (m_idle > m_wakeupsPending) {
        ++m_wakeupsPending;
        m_taskAvailable.notify_one();
        return;
    }
    if (m_threads - m_blocked >= m_concurrency || m_threads >= kMaximumThreads)
        return; // a busy thread takes the task when it is done
    try {
        std::thread([this] { workerLoop(); }).detach();
        ++m_threads;
    } catch (const std::system_error& error) {
        // The running threads still drain the tasks; with none the work would never run.
        std::fprintf(stdout, "Failed to start a dispatch thread: %s\n", error.what());
        std::fflush(stdout);
    }
}

void DispatchThreadPool::workerLoop()
{
    t_isPoolThread = true;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_tasks.empty()) {
            auto task = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            task();
            task = nullptr; // captures are released before the next task starts
            lock.lock();
            continue;
        }
        ++m_idle;
        const auto status = m_taskAvailable.wait_for(lock, kIdleTimeout);
        --m_idle;
        if (m_wakeupsPending > 0)
            --m_wakeupsPending;
        if (status == std::cv_status::timeout && m_tasks.empty()) {
            --m_threads;
            return;
        }
    }
}

DispatchThreadPool::BlockingScope::BlockingScope() : m_onPoolThread(t_isPoolThread)
{
    if (!m_onPoolThread)
        return;
    auto& pool = shared();
    std::lock_guard lock(pool.m_mutex);
    ++pool.m_blocked;
    pool.startThreadIfNeeded();
}

DispatchThreadPool::BlockingScope::~BlockingScope()
{
    if (!m_onPoolThread)
        return;
    auto& pool = shared();
    std::lock_guard lock(pool.m_mutex);
    --pool.m_blocked;
}

} // namespace quorvel
