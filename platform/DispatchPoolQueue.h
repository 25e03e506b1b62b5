#pragma once

#include "Dispatch.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace quorvel {

// A labelled serial or concurrent queue whose blocks run on the shared thread pool. Its own mutex orders
// every hand-over: a block starts only after the blocks it must follow have finished.
class DispatchPoolQueue final : public DispatchQueue {
public:
    DispatchPoolQueue(const QString& label, Kind kind, bool active);

protected:
    void enqueue(std::function<void()> block, bool barrier) override;
    void performSync(const std::function<void()>& block) override;
    void activateQueue() override;

private:
    // A sync caller waiting for its turn; it runs its block itself once granted.
    struct SyncTurn {
        bool granted = false;
        bool mainThreadWaits = false; // the main thread is blocked until it is granted
    };
    struct Job {
        std::function<void()> block;
        bool barrier = false;
        SyncTurn* syncTurn = nullptr;
    };

    // With m_mutex held: starts the jobs at the head that may run now.
    void startRunnableJobs();
    void run(Job job);
    void finish(bool barrier);

    const std::size_t m_width; // how many blocks may run at once
    std::mutex m_mutex;
    std::condition_variable m_syncTurnGranted;
    std::deque<Job> m_pending;
    std::size_t m_running = 0;
    bool m_barrierRunning = false;
    bool m_active;
};

} // namespace quorvel
