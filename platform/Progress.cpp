/*
 * Tracks a unit count of work, with total and completed counts, cancellation and change observers,
 * all in one State shared behind a mutex. Setters run through change(), which updates a count
 * under the lock, collects the matching observers, then calls them after unlocking with the new
 * value. Each Observation owns a token that State lists only by weak pointer; destroying the
 * Observation removes it, and the token reaches State weakly, so an observation may outlive its
 * Progress. Cancellation runs the registered handler at most once, outside the lock.
 */
#include "Progress.h"

#include <mutex>
#include <vector>

namespace quorvel {

const char* Progress::UserCancelledError::what() const noexcept
{
    return "The operation was cancelled.";
}

// The observer is held by shared pointer so change() can keep calling it after releasing the lock
// even if the Observation is destroyed in the meantime.
struct Progress::Observation::Token {
    std::weak_ptr<Progress::State> state;
    Progress::Count count;
    std::shared_ptr<const CountObserver> observer;
};

struct Progress::State {
    mutable std::mutex mutex;
    int64_t total = 0;
    int64_t completed = 0;
    bool cancelled = false;
    std::function<void()> cancellationHandler;
    std::vector<std::weak_ptr<Observation::Token>> observations;

    void remove(const Observation::Token* token)
    {
        std::lock_guard lock(mutex);
        // Also prunes entries whose tokens have already expired, so the list does not grow with
        // dead observations.
        std::erase_if(observations, [token](const auto& weak) {
            const auto held = weak.lock();
            return !held || held.get() == token;
        });
    }
};

Progress::Observation::Observation(Observation&& other) noexcept : m_token(std::move(other.m_token)) {}

Progress::Observation& Progress::Observation::operator=(Observation&& other) noexcept
{
    if (this != &other) {
        // The observation this object held is removed before it takes over the other's token.
        invalidate();
        m_token = std::move(other.m_token);
    }
    return *this;
}

Progress::Observation::~Observation()
{
    invalidate();
}

void Progress::Observation::invalidate()
{
    if (!m_token)
        return;
    // The Progress may already be gone; then there is nothing to remove from.
    if (const auto state = m_token->state.lock())
        state->remove(m_token.get());
    m_token.reset();
}

Progress::Progress() : m_state(std::make_shared<State>()) {}

Progress::Progress(int64_t totalUnitCount) : Progress()
{
    // Set directly instead of through change(): no observer exists yet.
    m_state->total = totalUnitCount;
}

Progress::~Progress() = default;

int64_t Progress::totalUnitCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->total;
}

void Progress::setTotalUnitCount(int64_t count)
{
    change(Count::total, [count](int64_t) { return count; });
}

void Progress::addTotalUnitCount(int64_t delta)
{
    change(Count::total, [delta](int64_t value) { return value + delta; });
}

int64_t Progress::completedUnitCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->completed;
}

void Progress::setCompletedUnitCount(int64_t count)
{
    change(Count::completed, [count](int64_t) { return count; });
}

void Progress::addCompletedUnitCount(int64_t delta)
{
    change(Count::completed, [delta](int64_t value) { return value + delta; });
}

double Progress::fractionCompleted() const
{
    std::lock_guard lock(m_state->mutex);
    // A total of 0 or less gives 0. There is no clamping, so 3 of 4 gives 0.75 and 6 of 4 gives
    // 1.5.
    if (m_state->total <= 0)
        return 0.0;
    return static_cast<double>(m_state->completed) / static_cast<double>(m_state->total);
}

bool Progress::isIndeterminate() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->total <= 0;
}

void Progress::cancel()
{
    std::function<void()> handler;
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->cancelled)
            return;
        m_state->cancelled = true;
        // The handler is moved out and cleared under the lock, so it runs only once however many
        // threads cancel, and it runs after unlocking so it may call back into this Progress
        // without deadlocking on the mutex.
        handler = std::move(m_state->cancellationHandler);
        m_state->cancellationHandler = nullptr;
    }
    if (handler)
        handler();
}

bool Progress::isCancelled() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->cancelled;
}

void Progress::setCancellationHandler(std::function<void()> handler)
{
    {
        std::lock_guard lock(m_state->mutex);
        // A handler set after cancellation runs at once on the caller's thread instead of being
        // stored; a handler set before replaces any earlier one.
        if (!m_state->cancelled) {
            m_state->cancellationHandler = std::move(handler);
            return;
        }
    }
    if (handler)
        handler();
}

void Progress::throwIfCancelled() const
{
    if (isCancelled())
        throw UserCancelledError();
}

Progress::Observation Progress::observeTotalUnitCount(CountObserver observer, bool initial)
{
    return observe(Count::total, std::move(observer), initial);
}

Progress::Observation Progress::observeCompletedUnitCount(CountObserver observer, bool initial)
{
    return observe(Count::completed, std::move(observer), initial);
}

Progress::Observation Progress::observe(Count count, CountObserver observer, bool initial)
{
    auto token = std::make_shared<Observation::Token>();
    token->state = m_state;
    token->count = count;
    token->observer = std::make_shared<const CountObserver>(std::move(observer));
    int64_t value = 0;
    {
        // Registration and reading the current value share one lock, so no change falls between
        // them; the initial call itself runs outside the lock.
        std::lock_guard lock(m_state->mutex);
        m_state->observations.push_back(token);
        value = count == Count::total ? m_state->total : m_state->completed;
    }
    if (initial && *token->observer)
        (*token->observer)(value);
    return Observation(std::move(token));
}

void Progress::change(Count count, const std::function<int64_t(int64_t)>& newValue)
{
    std::vector<std::shared_ptr<const CountObserver>> observers;
    int64_t value = 0;
    {
        std::lock_guard lock(m_state->mutex);
        int64_t& stored = count == Count::total ? m_state->total : m_state->completed;
        value = newValue(stored);
        // An unchanged value returns early without calling anyone, so addCompletedUnitCount(0)
        // notifies no observer.
        if (value == stored)
            return;
        stored = value;
        for (const auto& weak : m_state->observations)
            if (const auto token = weak.lock(); token && token->count == count)
                observers.push_back(token->observer);
    }
    // Observers run on the changing thread, in registration order, from a snapshot, so one removed
    // after the lock was released may still get this call.
    for (const auto& observer : observers)
        if (*observer)
            (*observer)(value);
}

} // namespace quorvel
