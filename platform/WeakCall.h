#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace quorvel {

// The "owner still alive" guard for work handed to other objects: the work runs with its owner while the
// owner lives and does nothing once it has gone. `body` is a member function of `T` (const ones too) or
// any callable that takes `T&` first; the owner is held strongly for the length of one call only.

// What a guarded call gives back: a copy, since the owner may go as soon as the call returns.
template <typename Body, typename T, typename... Args>
using WeakCallResult = std::remove_cvref_t<std::invoke_result_t<Body, T&, Args...>>;

// Wraps `body` into a callable that runs it with the owner and the call's arguments (forwarded, so
// move-only ones move on). Once the owner has gone a call does nothing and gives back a value-initialised
// result (nothing, 0, an empty optional…).
template <typename T, typename Body> auto weakCall(std::weak_ptr<T> owner, Body body)
{
    return [owner = std::move(owner),
            body = std::move(body)](auto&&... args) mutable -> WeakCallResult<Body&, T, decltype(args)...> {
        using Result = WeakCallResult<Body&, T, decltype(args)...>;
        if (const std::shared_ptr<T> self = owner.lock())
            return std::invoke(body, *self, std::forward<decltype(args)>(args)...);
        if constexpr (!std::is_void_v<Result>)
            return Result{};
    };
}

// Runs `body` with the owner and `args` now, if the owner is still alive. Gives back what the body returns
// in an optional that is empty when the owner has gone, or, for a body that returns nothing, whether it ran.
template <typename T, typename Body, typename... Args>
auto callIfAlive(const std::weak_ptr<T>& owner, Body&& body, Args&&... args)
{
    using Result = WeakCallResult<Body, T, Args...>;
    const std::shared_ptr<T> self = owner.lock();
    if constexpr (std::is_void_v<Result>) {
        if (self)
            std::invoke(std::forward<Body>(body), *self, std::forward<Args>(args)...);
        return static_cast<bool>(self);
    } else {
        if (!self)
            return std::optional<Result>();
        return std::optional<Result>(std::invoke(std::forward<Body>(body), *self, std::forward<Args>(args)...));
    }
}

} // namespace quorvel
