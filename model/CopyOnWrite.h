#pragma once

#include <atomic>
#include <cstddef>
#include <utility>

namespace quorvel {

// A value shared by copies until one of them changes it, safe for copies that cross threads. Whether a holder
// has the value to itself is read from the count of holders with acquire order, and every holder lets go with
// release order: what a copy read on another thread before it was let go comes before a change in place by the
// holder left (a relaxed count, as std::shared_ptr::use_count() gives, orders nothing). Empty until a value is
// given or made. Each holder is used by one thread at a time; different holders may live on different threads.
template <typename T> class CopyOnWrite {
public:
    CopyOnWrite() noexcept = default;
    explicit CopyOnWrite(T value) : m_node(new Node{std::move(value)}) {}
    CopyOnWrite(const CopyOnWrite& other) noexcept : m_node(other.m_node)
    {
        if (m_node)
            m_node->holders.fetch_add(1, std::memory_order_relaxed);
    }
    CopyOnWrite(CopyOnWrite&& other) noexcept : m_node(std::exchange(other.m_node, nullptr)) {}
    CopyOnWrite& operator=(const CopyOnWrite& other) noexcept
    {
        CopyOnWrite(other).swap(*this);
        return *this;
    }
    CopyOnWrite& operator=(CopyOnWrite&& other) noexcept
    {
        CopyOnWrite(std::move(other)).swap(*this);
        return *this;
    }
    ~CopyOnWrite()
    {
        // The last holder destroys the value after every other holder's reads.
        if (m_node && m_node->holders.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete m_node;
    }

    // The value; null when empty.
    const T* get() const noexcept { return m_node ? &m_node->value : nullptr; }
    explicit operator bool() const noexcept { return m_node != nullptr; }

    // The value to change, this holder's alone: made (a default value) when empty, copied when shared.
    T& mutableValue()
    {
        if (!m_node)
            m_node = new Node{};
        else if (m_node->holders.load(std::memory_order_acquire) != 1)
            *this = CopyOnWrite(T(m_node->value));
        return m_node->value;
    }

    // Whether both hold the very same value, or both are empty.
    friend bool operator==(const CopyOnWrite& a, const CopyOnWrite& b) noexcept { return a.m_node == b.m_node; }
    void swap(CopyOnWrite& other) noexcept { std::swap(m_node, other.m_node); }

private:
    struct Node {
        T value;
        std::atomic<std::size_t> holders{1};
    };
    Node* m_node = nullptr;
};

} // namespace quorvel
