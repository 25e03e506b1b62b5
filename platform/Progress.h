#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>

namespace quorvel {

// The progress of one piece of work: a total and a completed unit count, a cancellation flag and
// observers of the two counts. The work changes the counts on its own thread; a sheet observes them and
// cancels from the main thread. Every member is safe to call from any thread.
//
// Observers are called on the thread that changed the count, after the change, outside any lock, so an
// observer may read the progress (which may have moved on again by then). A made progress has no total
// (0) and nothing completed.
class Progress {
public:
    // What work throws when it stops because the user cancelled it. Presenters show nothing for it.
    class UserCancelledError : public std::exception {
    public:
        const char* what() const noexcept override;
    };

    using CountObserver = std::function<void(int64_t value)>;

    // Keeps an observer registered while it lives; destroying or invalidating it unregisters the
    // observer. A call already under way on another thread may still finish after that.
    class Observation {
    public:
        Observation() = default;
        Observation(Observation&&) noexcept;
        Observation& operator=(Observation&&) noexcept;
        Observation(const Observation&) = delete;
        Observation& operator=(const Observation&) = delete;
        ~Observation();

        void invalidate();
        bool isValid() const noexcept { return static_cast<bool>(m_token); }

    private:
        friend class Progress;
        struct Token;
        explicit Observation(std::shared_ptr<Token> token) : m_token(std::move(token)) {}
        std::shared_ptr<Token> m_token;
    };

    Progress();
    explicit Progress(int64_t totalUnitCount);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    int64_t totalUnitCount() const;
    void setTotalUnitCount(int64_t count);
    void addTotalUnitCount(int64_t delta);

    int64_t completedUnitCount() const;
    void setCompletedUnitCount(int64_t count);
    void addCompletedUnitCount(int64_t delta);

    // completed ÷ total, 0 without a total.
    double fractionCompleted() const;
    // No total yet (total of 0 or below).
    bool isIndeterminate() const;

    // Cancelling is final. The handler, when set, runs once on the cancelling thread; set after the
    // cancellation it runs at once.
    void cancel();
    bool isCancelled() const;
    void setCancellationHandler(std::function<void()> handler);
    // Throws UserCancelledError once cancelled.
    void throwIfCancelled() const;

    // Reports the current value at once when `initial` is true, then every new value. Setting a count
    // to the value it already has reports nothing.
    [[nodiscard]] Observation observeTotalUnitCount(CountObserver observer, bool initial = true);
    [[nodiscard]] Observation observeCompletedUnitCount(CountObserver observer, bool initial = true);

private:
    struct State;
    enum class Count { total, completed };

    Observation observe(Count count, CountObserver observer, bool initial);
    void change(Count count, const std::function<int64_t(int64_t)>& newValue);

    std::shared_ptr<State> m_state;
};

} // namespace quorvel
