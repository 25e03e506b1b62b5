#include "StoredPortfolioTransaction.h"

#include "PortfolioManagerError.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <typeinfo>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace quorvel {

namespace {

PortfolioManagerError notStored()
{
    return PortfolioManagerError::ledgerInconsistency(
        QStringLiteral("The transaction is not a transaction of a stored portfolio."));
}

} // namespace

StoredPortfolioTransaction::StoredPortfolioTransaction(BasicTransaction basic, std::weak_ptr<Portfolio> portfolio,
                                                       bool isDirty)
    : PortfolioTransaction(std::move(basic), std::move(portfolio), isDirty)
{
}

StoredPortfolioTransaction::~StoredPortfolioTransaction() = default;

std::shared_ptr<PortfolioTransaction> StoredPortfolioTransaction::make(BasicTransaction basic,
                                                                       std::weak_ptr<Portfolio> portfolio, bool isDirty)
{
    return std::make_shared<StoredPortfolioTransaction>(std::move(basic), std::move(portfolio), isDirty);
}

// The class is final, so an entry of exactly this type is the whole test.
StoredPortfolioTransaction* StoredPortfolioTransaction::ifStored(PortfolioTransaction* entry) noexcept
{
    return entry && typeid(*entry) == typeid(StoredPortfolioTransaction)
               ? static_cast<StoredPortfolioTransaction*>(entry)
               : nullptr;
}

const StoredPortfolioTransaction* StoredPortfolioTransaction::ifStored(const PortfolioTransaction* entry) noexcept
{
    return entry && typeid(*entry) == typeid(StoredPortfolioTransaction)
               ? static_cast<const StoredPortfolioTransaction*>(entry)
               : nullptr;
}

StoredPortfolioTransaction& StoredPortfolioTransaction::of(PortfolioTransaction* entry)
{
    if (auto* stored = ifStored(entry))
        return *stored;
    throw notStored();
}

const StoredPortfolioTransaction& StoredPortfolioTransaction::of(const PortfolioTransaction* entry)
{
    if (const auto* stored = ifStored(entry))
        return *stored;
    throw notStored();
}

// Hands out memory from blocks that double in size up to a limit (the first one as large as asked for),
// giving none back before it ends.
class StoredPortfolioTransaction::Batch::Arena {
public:
    explicit Arena(std::size_t firstBlockSize) : m_firstBlockSize(std::max(firstBlockSize, kFirstBlockSize)) {}
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena()
    {
        for (const Block& block : m_blocks)
            release(block);
    }

    void* allocate(std::size_t bytes, std::size_t alignment)
    {
        void* place = m_next;
        std::size_t space = m_left;
        if (!std::align(alignment, bytes, place, space)) {
            m_blocks.reserve(m_blocks.size() + 1);
            m_blocks.push_back(reserve(std::max(nextBlockSize(), bytes + alignment)));
            place = m_blocks.back().start;
            space = m_blocks.back().size;
            if (!std::align(alignment, bytes, place, space))
                throw std::bad_alloc();
        }
        m_next = static_cast<std::byte*>(place) + bytes;
        m_left = space - bytes;
        return place;
    }

private:
    struct Block {
        void* start;
        std::size_t size;
        bool mapped;
    };

    static constexpr std::size_t kFirstBlockSize = 64 * 1024;
    static constexpr std::size_t kLargestBlockSize = 8 * 1024 * 1024;
    static constexpr std::size_t kHugePageSize = 2 * 1024 * 1024;

    std::size_t nextBlockSize() const
    {
        return m_blocks.empty() ? m_firstBlockSize : std::min(m_blocks.back().size * 2, kLargestBlockSize);
    }

    // Large blocks are mapped on their own, aligned to huge pages and offered to the kernel for them, so that
    // filling them takes a handful of page faults rather than one per 4 KiB.
    static Block reserve(std::size_t size)
    {
#ifdef __linux__
        if (size >= 2 * kHugePageSize) {
            size = (size + kHugePageSize - 1) & ~(kHugePageSize - 1);
            const std::size_t mappedSize = size + kHugePageSize;
            void* mapped = mmap(nullptr, mappedSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (mapped == MAP_FAILED)
                throw std::bad_alloc();
            const auto first = reinterpret_cast<std::uintptr_t>(mapped);
            const std::uintptr_t start = (first + kHugePageSize - 1) & ~(kHugePageSize - 1);
            if (start > first)
                munmap(mapped, start - first);
            if (const std::size_t tail = first + mappedSize - (start + size))
                munmap(reinterpret_cast<void*>(start + size), tail);
            madvise(reinterpret_cast<void*>(start), size, MADV_HUGEPAGE); // a hint: the block works without
            return {reinterpret_cast<void*>(start), size, true};
        }
#endif
        return {::operator new(size), size, false};
    }

    static void release(const Block& block)
    {
#ifdef __linux__
        if (block.mapped) {
            munmap(block.start, block.size);
            return;
        }
#endif
        ::operator delete(block.start);
    }

    const std::size_t m_firstBlockSize;
    std::vector<Block> m_blocks;
    std::byte* m_next = nullptr;
    std::size_t m_left = 0;
};

// Allocates from the batch's arena and keeps it alive: every entry's shared state holds a copy.
// Deallocation leaves the memory to the arena.
template <typename T> class StoredPortfolioTransaction::Batch::Allocator {
public:
    using value_type = T;

    explicit Allocator(std::shared_ptr<Arena> arena) noexcept : m_arena(std::move(arena)) {}
    template <typename U> Allocator(const Allocator<U>& other) noexcept : m_arena(other.m_arena) {}

    T* allocate(std::size_t count) { return static_cast<T*>(m_arena->allocate(count * sizeof(T), alignof(T))); }
    void deallocate(T*, std::size_t) noexcept {}

    template <typename U> friend bool operator==(const Allocator& a, const Allocator<U>& b) noexcept
    {
        return a.m_arena == b.m_arena;
    }

private:
    template <typename U> friend class Allocator;

    std::shared_ptr<Arena> m_arena;
};

// An entry's share of a block: the entry and its shared state (counts and the allocator).
constexpr std::size_t kEntrySize = sizeof(StoredPortfolioTransaction) + 64;

StoredPortfolioTransaction::Batch::Batch(std::size_t expectedCount)
    : m_arena(std::make_shared<Arena>(expectedCount * kEntrySize))
{
}

StoredPortfolioTransaction::Batch::~Batch() = default;

std::shared_ptr<StoredPortfolioTransaction>
StoredPortfolioTransaction::Batch::make(BasicTransaction basic, std::weak_ptr<Portfolio> portfolio, bool isDirty)
{
    return std::allocate_shared<StoredPortfolioTransaction>(Allocator<StoredPortfolioTransaction>(m_arena),
                                                            std::move(basic), std::move(portfolio), isDirty);
}

} // namespace quorvel
