/*
 * Runs blocks on queues, in groups and on a timer. Every async form goes to the queue's enqueue,
 * with a flag that marks a barrier. Group forms enter the group before queueing and leave through
 * a GroupLeaver once the block is gone. When a group's count falls to zero, its notifications are
 * queued and its waiters wake. Work items share one cancellation flag among all copies of their
 * handle. concurrentPerform hands iterations to helpers on the global queue and to the calling
 * thread, and rethrows the first failure.
 */
#include "Dispatch.h"

#include "DispatchContext.h"
#include "DispatchMainQueue.h"
#include "DispatchPoolQueue.h"
#include "DispatchThreadPool.h"
#include "DispatchTimer.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quorvel {

namespace {

// Static initialisation runs on the thread that enters main(), which is where the application object
// lives and its event loop runs.
const std::thread::id g_mainThreadId = std::this_thread::get_id();

// Names the global queues. The final return is reached only for a value outside the listed
// enumerators.
const char* qosName(DispatchQueue::QualityOfService qos)
{
    using QoS = DispatchQueue::QualityOfService;
    switch (qos) {
    case QoS::unspecified:
        return "unspecified";
    case QoS::background:
        return "background";
    case QoS::utility:
        return "utility";
    case QoS::standard:
        return "standard";
    case QoS::userInitiated:
        return "userInitiated";
    case QoS::userInteractive:
        return "userInteractive";
    }
    return "standard";
}

// Leaves the group once, when the last copy of the block holding it goes (after the block has run, also
// when it threw, was cancelled or never started because its queue went away).
class GroupLeaver {
public:
    // Held through a shared_ptr captured by the queued lambda, so every copy of the std::function
    // shares one leaver. Copying is deleted so that each enter is matched by exactly one leave.
    explicit GroupLeaver(const DispatchGroup& group) : m_group(group) {}
    ~GroupLeaver() { m_group.leave(); }
    GroupLeaver(const GroupLeaver&) = delete;
    GroupLeaver& operator=(const GroupLeaver&) = delete;

private:
    DispatchGroup m_group;
};

} // namespace

// DispatchWorkItem

struct DispatchWorkItem::State {
    // Shared by every copy of the item's handle, so a cancel through any copy is seen by perform()
    // on any thread.
    std::function<void()> block;
    std::atomic<bool> cancelled{false};
};

DispatchWorkItem::DispatchWorkItem(std::function<void()> block) : m_state(std::make_shared<State>())
{
    m_state->block = std::move(block);
}

void DispatchWorkItem::cancel() noexcept
{
    m_state->cancelled.store(true);
}

bool DispatchWorkItem::isCancelled() const noexcept
{
    return m_state->cancelled.load();
}

void DispatchWorkItem::perform()
{
    // Cancelling only stops a block that has not started yet, and an empty block is skipped.
    if (!isCancelled() && m_state->block)
        m_state->block();
}

// DispatchQueue

DispatchQueue::DispatchQueue(QString label) : m_label(std::move(label)) {}

DispatchQueue::~DispatchQueue() = default;

std::shared_ptr<DispatchQueue> DispatchQueue::mainQueue()
{
    return DispatchMainQueue::shared();
}

std::shared_ptr<DispatchQueue> DispatchQueue::globalQueue(QualityOfService qos)
{
    // One queue per enumerator, from unspecified to userInteractive. The vector index is the
    // enumerator's value, and qosName gives its label.
    static constexpr int kCount = static_cast<int>(QualityOfService::userInteractive) + 1;
    // Never destroyed, like the pool they run on.
    static auto* queues = [] {
        auto* made = new std::vector<std::shared_ptr<DispatchQueue>>;
        for (int i = 0; i < kCount; ++i)
            made->push_back(std::make_shared<DispatchPoolQueue>(
                QStringLiteral("quorvel.global.") + QLatin1String(qosName(static_cast<QualityOfService>(i))),
                Kind::concurrent, true));
        return made;
    }();
    const int index = static_cast<int>(qos);
    // A value outside the enumerators falls back to the standard queue instead of indexing past
    // the vector.
    return (*queues)[index >= 0 && index < kCount ? index : static_cast<int>(QualityOfService::standard)];
}

std::shared_ptr<DispatchQueue> DispatchQueue::create(const QString& label, Kind kind, bool initiallyInactive,
                                                     QualityOfService)
{
    // The quality of service is not used here. The third argument says whether the queue starts
    // active, hence the negation.
    return std::make_shared<DispatchPoolQueue>(label, kind, !initiallyInactive);
}

QString DispatchQueue::label() const
{
    return m_label;
}

void DispatchQueue::activate()
{
    activateQueue();
}

void DispatchQueue::async(std::function<void()> block)
{
    enqueue(std::move(block), false);
}

void DispatchQueue::async(const std::shared_ptr<DispatchWorkItem>& item)
{
    enqueue([item] { item->perform(); }, false);
}

void DispatchQueue::async(DispatchGroup& group, std::function<void()> block)
{
    // Entering before enqueueing keeps the count above zero from the moment the call returns.
    // Without it, wait() or notify() could see an empty group while the block is still queued.
    group.enter();
    enqueue(
        [leaver = std::make_shared<GroupLeaver>(group), groupId = group.identity(), block = std::move(block)] {
            // Runs the block with the group's identity in DispatchContext, which is what a waiting
            // main thread is matched against.
            DispatchContext::Scope inGroup(groupId);
            block();
        },
        false);
}

void DispatchQueue::async(DispatchGroup& group, const std::shared_ptr<DispatchWorkItem>& item)
{
    group.enter();
    enqueue(
        [leaver = std::make_shared<GroupLeaver>(group), groupId = group.identity(), item] {
            DispatchContext::Scope inGroup(groupId);
            item->perform();
        },
        false);
}

void DispatchQueue::asyncBarrier(std::function<void()> block)
{
    enqueue(std::move(block), true);
}

void DispatchQueue::asyncBarrier(DispatchGroup& group, std::function<void()> block)
{
    group.enter();
    enqueue(
        [leaver = std::make_shared<GroupLeaver>(group), groupId = group.identity(), block = std::move(block)] {
            DispatchContext::Scope inGroup(groupId);
            block();
        },
        true);
}

void DispatchQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void()> block)
{
    // The timer keeps the queue alive through shared_from_this, so every queue must be owned by a
    // shared_ptr. After the delay the block is queued as an ordinary async.
    DispatchTimer::shared().schedule(
        DispatchTimer::Clock::now() + delay,
        [self = shared_from_this(), block = std::move(block)]() mutable { self->async(std::move(block)); });
}

void DispatchQueue::asyncAfter(std::chrono::milliseconds delay, const std::shared_ptr<DispatchWorkItem>& item)
{
    // Cancellation is checked only when the item runs, so cancelling during the delay still stops
    // it.
    DispatchTimer::shared().schedule(DispatchTimer::Clock::now() + delay,
                                     [self = shared_from_this(), item] { self->async(item); });
}

void DispatchQueue::sync(const std::function<void()>& block)
{
    performSync(block);
}

void DispatchQueue::concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& body)
{
    // With zero iterations the body is never called.
    if (iterations == 0)
        return;
    // What the helpers share with the caller. A helper that starts after every iteration was taken finds none
    // and never touches the body, which lives only as long as this call.
    struct Shared {
        std::atomic<std::size_t> next = 0;
        std::atomic<bool> failed = false;
        std::mutex mutex;
        std::condition_variable allEnded;
        std::size_t ended = 0;
        std::exception_ptr failure;
    };
    auto shared = std::make_shared<Shared>();
    const auto* const work = &body;
    const auto takeIterations = [shared, work, iterations] {
        // fetch_add gives each index to exactly one taker. Takers that draw past the end stop
        // without touching the body.
        for (std::size_t index; (index = shared->next.fetch_add(1)) < iterations;) {
            std::exception_ptr failure;
            // After a failure the remaining indices are still drawn and counted, but the body is
            // skipped. This way ended still reaches iterations and the caller's wait ends.
            if (!shared->failed.load()) {
                try {
                    (*work)(index);
                } catch (...) {
                    failure = std::current_exception();
                    shared->failed.store(true);
                }
            }
            // The error goes over under the lock, and any later one is dropped under it: the caller alone holds
            // what it rethrows, and never shares its last reference with a thread it no longer waits for.
            std::lock_guard lock(shared->mutex);
            if (failure && !shared->failure)
                shared->failure = std::move(failure);
            failure = nullptr;
            if (++shared->ended == iterations)
                shared->allEnded.notify_all();
        }
    };
    // With 8 hardware threads and 100 iterations this gives min(99, 7) = 7 helpers, plus the
    // caller. With one iteration, or when hardware_concurrency() reports 0, there are no helpers.
    const std::size_t helpers =
        std::min<std::size_t>(iterations - 1, std::max(1u, std::thread::hardware_concurrency()) - 1);
    for (std::size_t k = 0; k < helpers; ++k)
        globalQueue()->async(takeIterations);
    // The caller takes iterations too, so the loop finishes even if no helper ever starts.
    takeIterations();
    std::unique_lock lock(shared->mutex);
    shared->allEnded.wait(lock, [&] { return shared->ended == iterations; });
    // Only the first failure is kept. It is taken out under the lock, and the lock is released
    // before rethrowing.
    if (std::exception_ptr failure = std::exchange(shared->failure, nullptr)) {
        lock.unlock();
        std::rethrow_exception(failure);
    }
}

bool DispatchQueue::isMainThread()
{
    return std::this_thread::get_id() == g_mainThreadId;
}

// DispatchGroup

struct DispatchGroup::State {
    std::mutex mutex;
    std::condition_variable empty;
    // Blocks entered and not yet left. Notifications wait here only while this is above zero.
    long count = 0;
    std::vector<std::pair<std::shared_ptr<DispatchQueue>, std::function<void()>>> notifications;
};

DispatchGroup::DispatchGroup() : m_state(std::make_shared<State>()) {}

void DispatchGroup::enter()
{
    std::lock_guard lock(m_state->mutex);
    ++m_state->count;
}

void DispatchGroup::leave()
{
    decltype(State::notifications) due;
    {
        std::lock_guard lock(m_state->mutex);
        // An unmatched leave is reported and ignored, so the count never goes below zero.
        if (m_state->count == 0) {
            std::fprintf(stdout, "DispatchGroup left more often than entered\n");
            std::fflush(stdout);
            return;
        }
        if (--m_state->count > 0)
            return;
        // Each pending notification fires once. They are queued after the lock is released, so
        // enqueueing never happens while the group's mutex is held.
        due.swap(m_state->notifications);
        m_state->empty.notify_all();
    }
    for (auto& [queue, block] : due)
        queue->async(std::move(block));
}

void DispatchGroup::notify(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> block)
{
    {
        std::lock_guard lock(m_state->mutex);
        // When the group is already empty, the block is queued at once.
        if (m_state->count > 0) {
            m_state->notifications.emplace_back(queue, std::move(block));
            return;
        }
    }
    queue->async(std::move(block));
}

bool DispatchGroup::wait(std::optional<std::chrono::milliseconds> timeout)
{
    DispatchThreadPool::BlockingScope blocking;
    std::unique_lock lock(m_state->mutex);
    const auto isEmpty = [this] { return m_state->count == 0; };
    if (!timeout) {
        // Until the count is zero, every block running in the group holds the main thread up.
        const bool holdsMainThread = DispatchQueue::isMainThread() && !isEmpty();
        // Records which group the main thread is waiting on, and clears it after the wait ends.
        if (holdsMainThread)
            DispatchContext::setMainThreadAwaits(identity());
        m_state->empty.wait(lock, isEmpty);
        if (holdsMainThread)
            DispatchContext::setMainThreadAwaits(nullptr);
        return true;
    }
    // Gives false when the timeout passes with blocks still in the group.
    return m_state->empty.wait_for(lock, *timeout, isEmpty);
}

} // namespace quorvel
