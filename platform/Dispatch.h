#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

namespace quorvel {

class DispatchGroup;

// A unit of work that can be cancelled before it starts. A cancelled item that has not started never
// runs; cancelling a running item lets it finish (it may poll isCancelled()). Safe to use from any thread.
class DispatchWorkItem {
public:
    explicit DispatchWorkItem(std::function<void()> block);
    void cancel() noexcept;
    bool isCancelled() const noexcept;
    void perform(); // runs the block unless cancelled

private:
    struct State;
    std::shared_ptr<State> m_state;
};

// A queue of blocks, in the manner of the platform's dispatch queues.
// - mainQueue(): blocks run on the main thread, in order, from the Qt event loop (also from a nested
//   event loop that a block may spin).
// - globalQueue(): a shared thread pool; blocks may run concurrently.
// - serial queues run one block at a time in submission order, on pool threads;
// - concurrent queues run their blocks concurrently; a barrier block waits for every earlier block and
//   holds back every later one until it has run.
// A queue created inactive runs nothing until activate() is called (once; later calls do nothing).
// Queues are shared objects; a queue stays alive while it has pending blocks.
// Every queue shares one pool of threads that grows while its threads wait in sync() or
// DispatchGroup::wait(), so work that such a wait depends on still finds a thread. The quality of
// service names the intent; all queues run at the same priority.
// An exception that escapes a block given to async (there is no caller to take it) is printed as one
// line on standard output; the queue goes on with its next block.
// All members are safe to call from any thread.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    enum class Kind { serial, concurrent };
    enum class QualityOfService { unspecified, background, utility, standard, userInitiated, userInteractive };

    static std::shared_ptr<DispatchQueue> mainQueue();
    static std::shared_ptr<DispatchQueue> globalQueue(QualityOfService qos = QualityOfService::standard);
    static std::shared_ptr<DispatchQueue> create(const QString& label, Kind kind = Kind::serial,
                                                 bool initiallyInactive = false,
                                                 QualityOfService qos = QualityOfService::unspecified);
    virtual ~DispatchQueue();

    QString label() const;
    void activate();

    void async(std::function<void()> block);
    void async(const std::shared_ptr<DispatchWorkItem>& item);
    // Enters the group before submitting and leaves it when the block has run. A cancelled item leaves
    // the group without running.
    void async(DispatchGroup& group, std::function<void()> block);
    void async(DispatchGroup& group, const std::shared_ptr<DispatchWorkItem>& item);
    void asyncBarrier(std::function<void()> block);
    void asyncBarrier(DispatchGroup& group, std::function<void()> block);
    // Submits the block once the delay has passed (measured on the monotonic clock).
    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> block);
    void asyncAfter(std::chrono::milliseconds delay, const std::shared_ptr<DispatchWorkItem>& item);

    // Runs the block on the queue and returns when it has run; an exception the block throws reaches the
    // caller. On the main queue from the main thread (and on a queue from inside one of its own blocks)
    // the block runs inline, never deadlocks. On another queue the block runs on the calling thread once
    // the queue reaches it, holding back the queue's later blocks meanwhile.
    // Waiting for the main queue from a thread the main thread itself waits for never returns: a sync to
    // the main queue from a block of a queue whose sync the main thread is waiting in, or from a block given
    // to a queue with a group the main thread waits for without a time-out, fails an assertion in debug
    // builds instead of hanging.
    void sync(const std::function<void()>& block);

    // Whether the calling thread is the main thread.
    static bool isMainThread();

    // Runs body(0) … body(iterations − 1) spread over the calling thread and the global queue's threads, and
    // returns once every one has run. The calling thread takes every iteration that no other thread has started,
    // so it never waits for a pool thread to come free, only for iterations already running elsewhere. The first
    // exception a body throws reaches the caller once the running iterations have ended; the iterations not
    // started by then are skipped. Bodies must not wait for the calling thread.
    static void concurrentPerform(std::size_t iterations, const std::function<void(std::size_t)>& body);

protected:
    explicit DispatchQueue(QString label);

    // Appends a block; a barrier block runs alone once every earlier block has run.
    virtual void enqueue(std::function<void()> block, bool barrier) = 0;
    virtual void performSync(const std::function<void()>& block) = 0;
    virtual void activateQueue() = 0;

private:
    const QString m_label;
};

// Counts outstanding work; notify() runs a block once the count returns to zero. Copies share one count.
class DispatchGroup {
public:
    DispatchGroup();
    void enter();
    // A leave without a matching enter is ignored (and reported on standard output).
    void leave();
    // Runs the block on the queue when all entered work has left (at once if none is outstanding; always
    // asynchronously, never inside this call). Each block runs once.
    void notify(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> block);
    // Blocks the calling thread until the count is zero or the timeout passes; true when it reached zero.
    bool wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

private:
    friend class DispatchQueue;
    // Names the count that copies share, for the blocks that run in the group.
    const void* identity() const noexcept { return m_state.get(); }

    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quorvel
