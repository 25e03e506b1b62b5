#pragma once

#include <utility>
#include <cstddef>
#include <optional>
#include <vector>

#include "DateComponents.h"
#include "Decimal.h"
#include "JsonValue.h"

namespace quorvel {

// Typed access to the elements of a JSON array: an element read as T must be a T (null included
// as the wrong type), except through optionalAt, where null counts as absent. T is one of the
// types JsonValue::as takes.
class JsonArrayReader {
public:
    const JsonValue& value() const noexcept { return m_array; }
    size_t size() const noexcept { return m_array.elementCount(); }

    // Throws JsonError when the index is past the end or the element is not a T.
    template <typename T> T at(size_t index) const { return element(index).template as<T>(); }

    template <typename T> std::optional<T> optionalAt(size_t index) const
    {
        const JsonValue value = element(index);
        if (value.isNull())
            return std::nullopt;
        return value.template as<T>();
    }

    // Every element as T, in order.
    template <typename T> std::vector<T> elements() const
    {
        std::vector<T> result;
        result.reserve(size());
        for (size_t i = 0; i < size(); ++i)
            result.push_back(at<T>(i));
        return result;
    }

private:
    friend class JsonValue;
    explicit JsonArrayReader(JsonValue array) : m_array(std::move(array)) {}

    JsonValue element(size_t index) const;

    JsonValue m_array;
};

} // namespace quorvel
