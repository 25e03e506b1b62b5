#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

namespace quorvel {

// Wraps an element-producing iterator (anything with `std::optional<T> next()`), counts the elements it
// hands out and calls a closure after each one, so that a caller can watch an iteration as it goes.
// Not shared between threads.
template <typename Underlying> class WatchableIterator {
public:
    using Element = typename decltype(std::declval<Underlying&>().next())::value_type;

    explicit WatchableIterator(Underlying underlying) : m_underlying(std::move(underlying)) {}

    Underlying& underlyingIterator() { return m_underlying; }
    // Called after each element, with this iterator (which can read currentIndex).
    std::function<void(WatchableIterator&)> iterationClosure;
    // None before the first element, then the zero-based index of the last element handed out.
    std::optional<int64_t> currentIndex() const { return m_currentIndex; }

    std::optional<Element> next()
    {
        std::optional<Element> element = m_underlying.next();
        if (!element)
            return std::nullopt;
        m_currentIndex = m_currentIndex ? *m_currentIndex + 1 : 0;
        if (iterationClosure)
            iterationClosure(*this);
        return element;
    }

private:
    Underlying m_underlying;
    std::optional<int64_t> m_currentIndex;
};

} // namespace quorvel
