#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArray>
#include <QString>

namespace quorvel {

class Decimal;
struct DateComponents;
class JsonArrayReader;
class JsonObjectReader;

// One value of a parsed JSON document, with the key path that leads to it ("" for the top level,
// then "a.b[2].c") for error messages. Numbers keep their text, so a decimal reads back exactly as
// written. Copies share the document.
class JsonValue {
public:
    enum class Type { null, boolean, number, string, array, object };

    // Parses a whole UTF-8 JSON text; throws JsonError for anything that is not exactly one valid
    // JSON value (bad syntax or encoding, trailing text, nesting deeper than 512 levels).
    static JsonValue parse(const QByteArray& utf8);

    Type type() const noexcept;
    bool isNull() const noexcept { return type() == Type::null; }
    const std::string& path() const noexcept { return m_path; }

    // Converts the value; throws JsonError naming the path when it is of another type (null
    // included) or out of the type's range. T is one of bool, QString, int64_t, Decimal,
    // DateComponents, JsonObjectReader or JsonArrayReader.
    template <typename T> T as() const;

    // Object members (the last of duplicate keys) and array elements; nothing when absent, or when
    // this is not an object or an array.
    std::optional<JsonValue> member(std::string_view key) const;
    size_t elementCount() const noexcept;
    std::optional<JsonValue> element(size_t index) const;

    static const char* typeName(Type type) noexcept; // "a number", "an object", …
    // The whole number a JSON number's text holds ("12", "12.0", "1e3"); nothing when it is not whole or
    // beyond 64 bits.
    static std::optional<int64_t> wholeNumber(std::string_view text) noexcept;
    // "the top level" or the quoted path, for messages.
    QString describedPath() const;

private:
    struct Node;
    class ParseHandler;

    JsonValue(std::shared_ptr<const Node> document, const Node* node, std::string path);

    std::shared_ptr<const Node> m_document;
    const Node* m_node = nullptr;
    std::string m_path;
};

template <> bool JsonValue::as<bool>() const;
template <> QString JsonValue::as<QString>() const;
template <> int64_t JsonValue::as<int64_t>() const;
template <> Decimal JsonValue::as<Decimal>() const;
template <> DateComponents JsonValue::as<DateComponents>() const;
template <> JsonObjectReader JsonValue::as<JsonObjectReader>() const;
template <> JsonArrayReader JsonValue::as<JsonArrayReader>() const;

} // namespace quorvel
