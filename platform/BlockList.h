#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace quorvel {

// A list that only grows at its end, in blocks of room for `BlockSize` elements: growing never moves or
// copies the elements it holds (a reference to one stays valid), and the room for a second copy that a
// growing vector needs is never taken. For the records a change of a long ledger keeps of nearly every entry,
// which a vector would copy again and again as they come, and a deque would allocate a few at a time.
template <typename T, std::size_t BlockSize = 2048> class BlockList {
public:
    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }

    T& operator[](std::size_t index) { return m_blocks[index / BlockSize][index % BlockSize]; }
    const T& operator[](std::size_t index) const { return m_blocks[index / BlockSize][index % BlockSize]; }

    // Strong guarantee: when room cannot be made, the list is as it was.
    T& push_back(T value)
    {
        if (m_blocks.empty() || m_blocks.back().size() == BlockSize) {
            std::vector<T> block;
            block.reserve(BlockSize);
            m_blocks.push_back(std::move(block));
        }
        T& added = m_blocks.back().emplace_back(std::move(value));
        ++m_size;
        return added;
    }

    // Calls `visit` with every element in order.
    template <typename Visit> void forEach(Visit&& visit)
    {
        for (auto& block : m_blocks)
            for (auto& element : block)
                visit(element);
    }

private:
    std::vector<std::vector<T>> m_blocks;
    std::size_t m_size = 0;
};

} // namespace quorvel
