/*
 * Runs a serial or concurrent queue's blocks on the shared pool. Jobs wait in m_pending under
 * m_mutex; startRunnableJobs hands the head jobs to the pool while width and barrier rules allow,
 * and finish frees the slot and starts the next. A sync caller queues a placeholder job, waits
 * until it is granted, runs its block on its own thread, then finishes like any job.
 */
#include "DispatchPoolQueue.h"

#include "DispatchContext.h"
#include "DispatchThreadPool.h"

#include <limits>

namespace quorvel {

// A width of 1 gives one block at a time; the maximum makes a concurrent queue's width effectively
// unbounded.
DispatchPoolQueue::DispatchPoolQueue(const QString& label, Kind kind, bool active)
    : DispatchQueue(label), m_width(kind == Kind::serial ? 1 : std::numeric_limits<std::size_t>::max()),
      m_active(active)
{
}

void DispatchPoolQueue::enqueue(std::function<void()> block, bool barrier)
{
    std::lock_guard lock(m_mutex);
    m_pending.push_back(Job{std::move(block), barrier, nullptr});
    startRunnableJobs();
}

void DispatchPoolQueue::activateQueue()
{
    std::lock_guard lock(m_mutex);
    if (m_active)
        return;
    m_active = true;
    startRunnableJobs();
}

void DispatchPoolQueue::startRunnableJobs()
{
    bool grantedSyncTurn = false;
    while (m_active && !m_pending.empty()) {
        const Job& head = m_pending.front();
        // Only the head is tested, so order is kept. A barrier waits while m_running is above 0; a
        // plain block waits while a barrier runs or, on a serial queue, while m_running 1 reaches
        // width 1.
        if (head.barrier ? m_running > 0 : (m_barrierRunning || m_running >= m_width))
            break;
        Job job = std::move(m_pending.front());
        m_pending.pop_front();
        ++m_running;
        m_barrierRunning = job.barrier;
        // A granted sync turn takes a running slot like any block but is run by its waiting
        // caller, which must call finish afterwards.
        if (job.syncTurn) {
            job.syncTurn->granted = true;
            if (job.syncTurn->mainThreadWaits)
                DispatchContext::setMainThreadAwaits(nullptr);
            grantedSyncTurn = true;
        } else {
            auto self = std::static_pointer_cast<DispatchPoolQueue>(shared_from_this());
            DispatchThreadPool::shared().submit(
                [self = std::move(self), job = std::move(job)]() mutable { self->run(std::move(job)); });
        }
        // No later job may start until the barrier has finished.
        if (m_barrierRunning)
            break;
    }
    if (grantedSyncTurn)
        m_syncTurnGranted.notify_all();
}

void DispatchPoolQueue::run(Job job)
{
    {
        DispatchContext::Scope scope(this);
        DispatchContext::invokeDetached(label(), job.block);
    }
    // The block's captures go before the next block may start.
    job.block = nullptr;
    finish(job.barrier);
}

void DispatchPoolQueue::finish(bool barrier)
{
    std::lock_guard lock(m_mutex);
    --m_running;
    if (barrier)
        m_barrierRunning = false;
    startRunnableJobs();
}

void DispatchPoolQueue::performSync(const std::function<void()>& block)
{
    // Inside one of its own blocks a turn would never come, since that block holds the slot it
    // would wait for.
    if (DispatchContext::isRunning(this)) {
        block();
        return;
    }
    SyncTurn turn;
    {
        std::unique_lock lock(m_mutex);
        m_pending.push_back(Job{nullptr, false, &turn});
        startRunnableJobs();
        if (!turn.granted) {
            // Until the turn comes, every block of this queue that is running holds the main thread up.
            turn.mainThreadWaits = isMainThread();
            if (turn.mainThreadWaits)
                DispatchContext::setMainThreadAwaits(this);
            // Lets the pool start another thread while this one waits.
            DispatchThreadPool::BlockingScope blocking;
            m_syncTurnGranted.wait(lock, [&turn] { return turn.granted; });
        }
    }
    struct FinishOnExit {
        DispatchPoolQueue* queue;
        // Frees the slot even when the block throws, and the exception then reaches the caller.
        ~FinishOnExit() { queue->finish(false); }
    } finishOnExit{this};
    DispatchContext::Scope scope(this);
    block();
}

} // namespace quorvel
