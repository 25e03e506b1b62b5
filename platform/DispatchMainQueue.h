#pragma once

#include "Dispatch.h"

#include <deque>
#include <mutex>

namespace quorvel {

// The queue of the main thread. Blocks wait in a list of its own, under its own mutex; a submission
// merely posts one wake-up to the Qt event loop, which then runs the blocks in order. The event loop needs
// a QCoreApplication: blocks submitted before one exists run once it does and a later block wakes it.
class DispatchMainQueue final : public DispatchQueue {
public:
    static std::shared_ptr<DispatchMainQueue> shared();

    DispatchMainQueue();

protected:
    void enqueue(std::function<void()> block, bool barrier) override;
    void performSync(const std::function<void()>& block) override;
    void activateQueue() override {}

private:
    // With m_mutex held.
    void postWakeUpIfNeeded();
    // On the main thread, from the event loop.
    void drain();

    std::mutex m_mutex;
    std::deque<std::function<void()>> m_blocks;
    bool m_wakeUpPosted = false;
};

} // namespace quorvel
