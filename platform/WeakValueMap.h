#pragma once

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quorvel {

// A map with strong keys and weak values: an entry reads as absent once its value is gone, so a table
// of shared objects does not keep them alive. Not synchronised: confine each map to one thread.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class WeakValueMap {
public:
    std::shared_ptr<Value> get(const Key& key) const
    {
        auto it = m_entries.find(key);
        return it == m_entries.end() ? nullptr : it->second.lock();
    }

    void set(const Key& key, const std::shared_ptr<Value>& value)
    {
        if (m_entries.size() >= m_pruneAt) {
            prune();
            m_pruneAt = std::max<size_t>(64, m_entries.size() * 2);
        }
        m_entries.insert_or_assign(key, value);
    }

    void remove(const Key& key) { m_entries.erase(key); }

    // The values still alive.
    std::vector<std::shared_ptr<Value>> values() const
    {
        std::vector<std::shared_ptr<Value>> alive;
        for (const auto& [key, weak] : m_entries)
            if (auto value = weak.lock())
                alive.push_back(std::move(value));
        return alive;
    }

    // Drops the entries whose values are gone.
    void prune()
    {
        std::erase_if(m_entries, [](const auto& entry) { return entry.second.expired(); });
    }

private:
    std::unordered_map<Key, std::weak_ptr<Value>, Hash> m_entries;
    size_t m_pruneAt = 64;
};

} // namespace quorvel
