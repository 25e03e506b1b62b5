#pragma once

#include <utility>
#include <optional>
#include <string_view>

#include <QByteArray>

#include "DateComponents.h"
#include "Decimal.h"
#include "JsonValue.h"

namespace quorvel {

// Typed access to the members of a JSON object, by the rules every stored JSON of the application
// follows: a required key that is missing, null or of the wrong type throws JsonError (which fails
// the whole value being read), null counts as absent for an optional key, and keys nobody asks for
// are ignored. T is one of the types JsonValue::as takes.
class JsonObjectReader {
public:
    // Parses a whole UTF-8 JSON text whose top level must be an object.
    static JsonObjectReader parse(const QByteArray& utf8);

    const JsonValue& value() const noexcept { return m_object; }
    // Present and not null.
    bool contains(std::string_view key) const;

    template <typename T> T required(std::string_view key) const { return requiredMember(key).template as<T>(); }

    template <typename T> std::optional<T> optional(std::string_view key) const
    {
        const auto member = m_object.member(key);
        if (!member || member->isNull())
            return std::nullopt;
        return member->template as<T>();
    }

private:
    friend class JsonValue;
    explicit JsonObjectReader(JsonValue object) : m_object(std::move(object)) {}

    JsonValue requiredMember(std::string_view key) const;

    JsonValue m_object;
};

} // namespace quorvel
