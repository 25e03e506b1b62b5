#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace quorvel {

// The threads behind every queue except the main one. It keeps about as many threads busy as the machine
// has cores, starts more while some of them wait (see BlockingScope) so that the work they wait for still
// runs, and lets a thread go after it has been idle for a while. Tasks must not throw. Lives until the
// process ends (its threads are detached).
class DispatchThreadPool {
public:
    static DispatchThreadPool& shared();

    void submit(std::function<void()> task);

    // Marks the calling pool thread as waiting for the lifetime of the scope; does nothing on other threads.
    class BlockingScope {
    public:
        BlockingScope();
        ~BlockingScope();
        BlockingScope(const BlockingScope&) = delete;
        BlockingScope& operator=(const BlockingScope&) = delete;

    private:
        bool m_onPoolThread;
    };

private:
    DispatchThreadPool();
    void workerLoop();
    // With m_mutex held: starts a thread when tasks wait and no idle thread is about to take them.
    void startThreadIfNeeded();

    const std::size_t m_concurrency;
    std::mutex m_mutex;
    std::condition_variable m_taskAvailable;
    std::deque<std::function<void()>> m_tasks;
    std::size_t m_threads = 0;
    std::size_t m_idle = 0;
    std::size_t m_wakeupsPending = 0;
    std::size_t m_blocked = 0;
};

} // namespace quorvel
