#pragma once

#include <functional>

#include <QString>

namespace quorvel {

class DispatchQueue;

// What the calling thread is running: the queues (and groups) whose blocks are on its stack, so that a
// sync to one of them from inside runs inline instead of waiting for itself, and what the main thread is
// blocked on, so that a sync to the main queue that could never return is caught.
class DispatchContext {
public:
    // Marks the calling thread as running a block of the queue, or a block given to a queue with the group
    // (identified by its shared state), while the scope lives.
    class Scope {
    public:
        explicit Scope(const void* queueOrGroup);
        // A queue is marked as the DispatchQueue that isRunning() is asked about, whatever its subclass.
        explicit Scope(const DispatchQueue* queue) : Scope(static_cast<const void*>(queue)) {}
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    static bool isRunning(const DispatchQueue* queue);

    // Records what the main thread is blocked on: a queue it waits to sync with, or a group it waits for
    // without a time-out (null: nothing). Set with the lock that guards the queue or group held, and
    // cleared under that lock the moment the wait is over, so that no later block of it sees a stale mark.
    static void setMainThreadAwaits(const void* queueOrGroup) noexcept;
    // Whether the calling thread runs a block that the main thread is blocked waiting for: waiting for the
    // main thread from here would never end.
    static bool holdsUpMainThread() noexcept;

    // Runs a block that has no caller to take its exceptions: one that escapes is printed on standard
    // output with the queue's label and goes no further.
    static void invokeDetached(const QString& label, const std::function<void()>& block) noexcept;
};

} // namespace quorvel
