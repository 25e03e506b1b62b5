#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <optional>
#include <ranges>

namespace quorvel {

// The first position of a random-access range at which `predicate` holds, for a range along which the
// predicate is false for a leading run of elements and true for all the rest (for example "settles on or
// after" over entries in settlement order). Nothing when the range is empty or the predicate is false for
// the last element.
//
// The last element is tested first, so asking past the end of an ordered list costs one call; otherwise
// the range [0, count) is halved until one position is left.
template <std::ranges::random_access_range Range, typename Predicate>
requires std::predicate<Predicate&, std::ranges::range_reference_t<Range>> std::optional<std::size_t>
binarySearchFirstIndex(Range&& range, Predicate predicate)
{
    const auto first = std::ranges::begin(range);
    const auto count = static_cast<std::size_t>(std::ranges::distance(range));
    const auto at = [&](std::size_t index) -> decltype(auto) {
        return first[static_cast<std::ranges::range_difference_t<Range>>(index)];
    };

    if (count == 0 || !std::invoke(predicate, at(count - 1)))
        return std::nullopt;

    std::size_t low = 0;
    std::size_t high = count;
    while (low != high) {
        const std::size_t middle = low + (high - low) / 2;
        if (std::invoke(predicate, at(middle)))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

} // namespace quorvel
