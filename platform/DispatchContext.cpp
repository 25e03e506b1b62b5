#include "DispatchContext.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

namespace quorvel {

namespace {

thread_local std::vector<const DispatchQueue*> t_runningQueues;

void printUncaught(const QString& label, const char* what)
{
    std::fprintf(stdout, "Uncaught exception in a block on queue \"%s\": %s\n", qUtf8Printable(label), what);
    std::fflush(stdout);
}

} // namespace

DispatchContext::Scope::Scope(const DispatchQueue* queue)
{
    t_runningQueues.push_back(queue);
}

DispatchContext::Scope::~Scope()
{
    t_runningQueues.pop_back();
}

bool DispatchContext::isRunning(const DispatchQueue* queue)
{
    return std::find(t_runningQueues.begin(), t_runningQueues.end(), queue) != t_runningQueues.end();
}

void DispatchContext::invokeDetached(const QString& label, const std::function<void()>& block) noexcept
{
    try {
        block();
    } catch (const std::exception& error) {
        printUncaught(label, error.what());
    } catch (...) {
        printUncaught(label, "unknown exception");
    }
}

} // namespace quorvel
