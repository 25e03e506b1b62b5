/*
 * Keeps observers in a mutex-guarded registry shared by the center and the tokens it hands out. A
 * post is delivered to the observers whose name and sender match. The matching observers are
 * copied under the lock and called with the lock released: inline when the observer has no queue,
 * or when its queue is the main queue and the caller is on the main thread; otherwise as an async
 * task on its queue. A token removes its observer when reset, assigned over or destroyed.
 */
#include "NotificationCenter.h"

#include "Dispatch.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace quorvel {

struct NotificationCenter::ObserverToken::Observer {
    QString name;
    const void* sender = nullptr; // null: any sender
    Block block;
    std::shared_ptr<DispatchQueue> queue;
    // Set before the observer leaves the registry; every call checks it just before it starts.
    std::atomic<bool> removed{false};

    bool matches(const QString& postedName, const void* postedSender) const
    {
        return name == postedName && (sender == nullptr || sender == postedSender);
    }
};

struct NotificationCenter::ObserverToken::Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<Observer>> observers;
};

// ObserverToken

NotificationCenter::ObserverToken::ObserverToken(std::weak_ptr<Registry> registry, std::shared_ptr<Observer> observer)
    : m_registry(std::move(registry)), m_observer(std::move(observer))
{
}

NotificationCenter::ObserverToken::~ObserverToken()
{
    reset();
}

// The moved-from pointers are left empty, so the other token's destructor finds no observer and
// does nothing.
NotificationCenter::ObserverToken::ObserverToken(ObserverToken&& other) noexcept
    : m_registry(std::move(other.m_registry)), m_observer(std::move(other.m_observer))
{
}

NotificationCenter::ObserverToken& NotificationCenter::ObserverToken::operator=(ObserverToken&& other) noexcept
{
    if (this != &other) {
        // The observer this token already held is removed before it takes over the other token's
        // observer.
        reset();
        m_registry = std::move(other.m_registry);
        m_observer = std::move(other.m_observer);
    }
    return *this;
}

void NotificationCenter::ObserverToken::reset()
{
    if (!m_observer)
        return;
    // Flagged before erasing, so a delivery that already copied this observer skips it even if it
    // has not called it yet.
    m_observer->removed = true;
    // The lock fails once the center and its registry are gone; then only the flag stops further
    // calls.
    if (auto registry = m_registry.lock()) {
        std::lock_guard lock(registry->mutex);
        std::erase(registry->observers, m_observer);
    }
    m_observer.reset();
    m_registry.reset();
}

// NotificationCenter

NotificationCenter::NotificationCenter() : m_registry(std::make_shared<ObserverToken::Registry>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter()
{
    // Never destroyed: observers and posters on other threads may outlive static destruction.
    static auto* center = new NotificationCenter;
    return *center;
}

NotificationCenter::ObserverToken NotificationCenter::addObserver(const QString& name, const void* sender, Block block,
                                                                  std::shared_ptr<DispatchQueue> queue)
{
    auto observer = std::make_shared<ObserverToken::Observer>();
    observer->name = name;
    observer->sender = sender;
    observer->block = std::move(block);
    observer->queue = std::move(queue);
    {
        std::lock_guard lock(m_registry->mutex);
        m_registry->observers.push_back(observer);
    }
    // The token holds the registry weakly, so it never keeps a destroyed center's registry alive.
    return ObserverToken(m_registry, std::move(observer));
}

void NotificationCenter::postPayload(const QString& name, const void* sender, std::any payload)
{
    // Shared with queued deliveries, which may run after this call has returned.
    const auto shared = std::make_shared<const std::any>(std::move(payload));
    deliver(name, sender, *shared, shared);
}

void NotificationCenter::lendPayload(const QString& name, const void* sender, const std::any& payload)
{
    // No shared copy is made yet; deliver makes one only if some observer has to be called on a
    // queue. The caller's payload is used only during this call.
    deliver(name, sender, payload, nullptr);
}

void NotificationCenter::deliver(const QString& name, const void* sender, const std::any& payload,
                                 std::shared_ptr<const std::any> shared)
{
    std::vector<std::shared_ptr<ObserverToken::Observer>> matching;
    {
        std::lock_guard lock(m_registry->mutex);
        for (const auto& observer : m_registry->observers)
            if (observer->matches(name, sender))
                matching.push_back(observer);
    }
    if (matching.empty())
        return;

    const auto mainQueue = DispatchQueue::mainQueue();
    const bool onMainThread = DispatchQueue::isMainThread();
    for (const auto& observer : matching) {
        if (observer->removed)
            continue;
        // Calling inline on the main thread keeps the call synchronous instead of hopping through
        // the observer's own queue.
        if (!observer->queue || (observer->queue == mainQueue && onMainThread)) {
            observer->block(payload, sender);
            continue;
        }
        if (!shared)
            shared = std::make_shared<const std::any>(payload);
        // The task holds the observer and the payload by shared pointer and checks removal again
        // when it runs, since the token may be reset in between.
        observer->queue->async([observer, shared, sender] {
            if (!observer->removed)
                observer->block(*shared, sender);
        });
    }
}

} // namespace quorvel
