#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include <QString>

namespace quorvel {

class DispatchGroup;

// A unit of work that can be cancelled before it starts. A cancelled item that has not started never
// runs; cancelling a running item lets it finish (it may poll isCancelled()).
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
// - mainQueue(): blocks run on the main thread, in order, from the Qt event loop.
// - globalQueue(): a shared thread pool; blocks may run concurrently.
// - serial queues run one block at a time in submission order, on pool threads;
// - concurrent queues run their blocks concurrently; a barrier block waits for every earlier block and
//   holds back every later one until it has run.
// A queue created inactive runs nothing until activate() is called (once; later calls do nothing).
// Queues are shared objects; a queue stays alive while it has pending blocks.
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
    // Enters the group before submitting and leaves it when the block has run.
    void async(DispatchGroup& group, std::function<void()> block);
    void asyncBarrier(std::function<void()> block);
    void asyncAfter(std::chrono::milliseconds delay, std::function<void()> block);
    void asyncAfter(std::chrono::milliseconds delay, const std::shared_ptr<DispatchWorkItem>& item);

    // Runs the block on the queue and returns when it has run. On the main queue from the main thread
    // (and on a serial queue from inside one of its own blocks) the block runs inline, never deadlocks.
    void sync(const std::function<void()>& block);

    // Whether the calling thread is the main thread.
    static bool isMainThread();

protected:
    DispatchQueue() = default;
};

// Counts outstanding work; notify() runs a block once the count returns to zero.
class DispatchGroup {
public:
    DispatchGroup();
    void enter();
    void leave();
    // Runs the block on the queue when all entered work has left (at once if none is outstanding).
    void notify(const std::shared_ptr<DispatchQueue>& queue, std::function<void()> block);
    // Blocks the calling thread until the count is zero or the timeout passes; true when it reached zero.
    bool wait(std::optional<std::chrono::milliseconds> timeout = std::nullopt);

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quorvel
