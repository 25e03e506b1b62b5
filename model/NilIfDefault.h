#pragma once

#include <concepts>
#include <utility>

namespace quorvel {

// The storage rule of a snapshot's records: a map never holds a record equal to the default one, and a
// missing key reads as the default. A record qualifies when it has equality and its default-constructed
// value is the default (every amount zero, every optional absent).
template <typename Record>
concept NilIfDefault = std::default_initializable<Record> && std::equality_comparable<Record>;

// The record under the key, or the default record when the key is absent.
template <typename Map>
requires NilIfDefault<typename Map::mapped_type>
typename Map::mapped_type readNilIfDefault(const Map& map, const typename Map::key_type& key)
{
    const auto found = map.find(key);
    return found == map.end() ? typename Map::mapped_type{} : found->second;
}

// Stores the record under the key, or removes the key when the record is the default one.
template <typename Map>
requires NilIfDefault<typename Map::mapped_type>
void writeNilIfDefault(Map& map, const typename Map::key_type& key, typename Map::mapped_type record)
{
    if (record == typename Map::mapped_type{})
        map.erase(key);
    else
        map.insert_or_assign(key, std::move(record));
}

} // namespace quorvel
