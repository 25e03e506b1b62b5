/*
 * Tracks, for each thread, which queues and groups have a block on its stack, and holds one
 * process-wide mark of what the main thread is blocked on; holdsUpMainThread crosses the two to
 * spot a sync to the main queue that could never return. Scopes push and pop the per-thread list,
 * so they must end in reverse order of creation.
 */
#include "DispatchContext.h"

#include "DescribedError.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <vector>

namespace quorvel {

namespace {

// A list rather than a set: inline syncs nest, and the same queue may appear more than once.
thread_local std::vector<const void*> t_runningQueues;

// Holds one value only, so it assumes the main thread waits on one thing at a time.
std::atomic<const void*> g_mainThreadAwaits{nullptr};

void printUncaught(const QString& label, const QString& what)
{
    std::fprintf(stdout, "Uncaught exception in a block on queue \"%s\": %s\n", qUtf8Printable(label),
                 qUtf8Printable(what));
    std::fflush(stdout);
}

} // namespace

DispatchContext::Scope::Scope(const void* queueOrGroup)
{
    t_runningQueues.push_back(queueOrGroup);
}

DispatchContext::Scope::~Scope()
{
    t_runningQueues.pop_back();
}

bool DispatchContext::isRunning(const DispatchQueue* queue)
{
    return std::find(t_runningQueues.begin(), t_runningQueues.end(), queue) != t_runningQueues.end();
}

void DispatchContext::setMainThreadAwaits(const void* queueOrGroup) noexcept
{
    g_mainThreadAwaits.store(queueOrGroup);
}

bool DispatchContext::holdsUpMainThread() noexcept
{
    const void* awaited = g_mainThreadAwaits.load();
    return awaited && std::find(t_runningQueues.begin(), t_runningQueues.end(), awaited) != t_runningQueues.end();
}

void DispatchContext::invokeDetached(const QString& label, const std::function<void()>& block) noexcept
{
    try {
        // Runs with nothing locked by this function, so the block may submit or sync freely.
        block();
    } catch (const std::exception& error) {
        printUncaught(label, describeError(error));
    } catch (...) {
        printUncaught(label, QStringLiteral("unknown exception"));
    }
}

} // namespace quorvel
