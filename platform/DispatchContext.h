#pragma once

#include <functional>

#include <QString>

namespace quorvel {

class DispatchQueue;

// What the calling thread is running: the queues whose blocks are on its stack, so that a sync to one of
// them from inside runs inline instead of waiting for itself.
class DispatchContext {
public:
    // Marks the calling thread as running a block of the queue while the scope lives.
    class Scope {
    public:
        explicit Scope(const DispatchQueue* queue);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

    static bool isRunning(const DispatchQueue* queue);

    // Runs a block that has no caller to take its exceptions: one that escapes is printed on standard
    // output with the queue's label and goes no further.
    static void invokeDetached(const QString& label, const std::function<void()>& block) noexcept;
};

} // namespace quorvel
