#include "DispatchMainQueue.h"

#include "DispatchContext.h"
#include "DispatchThreadPool.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <condition_variable>
#include <exception>

namespace quorvel {

std::shared_ptr<DispatchMainQueue> DispatchMainQueue::shared()
{
    // Never destroyed: pool threads may still submit to it while the process exits.
    static auto* queue = new std::shared_ptr<DispatchMainQueue>(std::make_shared<DispatchMainQueue>());
    return *queue;
}

DispatchMainQueue::DispatchMainQueue() : DispatchQueue(QStringLiteral("main")) {}

void DispatchMainQueue::enqueue(std::function<void()> block, bool)
{
    std::lock_guard lock(m_mutex);
    m_blocks.push_back(std::move(block));
    postWakeUpIfNeeded();
}

void DispatchMainQueue::postWakeUpIfNeeded()
{
    if (m_wakeUpPosted || m_blocks.empty())
        return;
    auto* application = QCoreApplication::instance();
    if (!application)
        return;
    m_wakeUpPosted = true;
    // Posted while the mutex is held: the drain takes the mutex first, so everything written here,
    // including Qt's call object built in this function, is ordered before the main thread uses it.
    QMetaObject::invokeMethod(
        application, [] { shared()->drain(); }, Qt::QueuedConnection);
}

void DispatchMainQueue::drain()
{
    std::size_t count;
    {
        std::lock_guard lock(m_mutex);
        // Blocks submitted from here on post a new wake-up, which a nested event loop inside one of the
        // blocks below may handle; the order of the list is kept either way.
        m_wakeUpPosted = false;
        count = m_blocks.size();
    }
    // Only the blocks present now: blocks that keep submitting blocks must not starve the event loop.
    for (; count > 0; --count) {
        std::function<void()> block;
        {
            std::lock_guard lock(m_mutex);
            if (m_blocks.empty())
                break;
            block = std::move(m_blocks.front());
            m_blocks.pop_front();
        }
        DispatchContext::invokeDetached(label(), block);
    }
    std::lock_guard lock(m_mutex);
    postWakeUpIfNeeded();
}

void DispatchMainQueue::performSync(const std::function<void()>& block)
{
    if (isMainThread()) {
        block();
        return;
    }
    Q_ASSERT_X(!DispatchContext::holdsUpMainThread(), "DispatchQueue::sync",
               "sync to the main queue from a block the main thread is waiting for never returns");
    struct Completion {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::exception_ptr error;
    };
    auto completion = std::make_shared<Completion>();
    enqueue(
        [completion, &block] {
            std::exception_ptr error;
            try {
                block();
            } catch (...) {
                error = std::current_exception();
            }
            std::lock_guard lock(completion->mutex);
            completion->error = std::move(error);
            completion->finished = true;
            completion->done.notify_all();
        },
        false);
    {
        DispatchThreadPool::BlockingScope blocking;
        std::unique_lock lock(completion->mutex);
        completion->done.wait(lock, [&completion] { return completion->finished; });
    }
    if (completion->error)
        std::rethrow_exception(completion->error);
}

} // namespace quorvel
