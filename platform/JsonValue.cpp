/*
 * Parses JSON text into a tree of Node values owned by one shared document and hands out JsonValue
 * views that point into it, each with the key path that reached it. parse screens the bytes
 * (compressed data, NUL, byte-order mark) and drives rapidjson's event reader with ParseHandler,
 * which assembles nodes on an explicit stack. member and element extend the path. Each as
 * specialization checks the node's type, converts its stored text and throws JsonError naming the
 * path when the value does not fit.
 */
#include "JsonValue.h"

#include "Decimal.h"
#include "JsonArrayReader.h"
#include "JsonDateComponents.h"
#include "JsonError.h"
#include "JsonObjectReader.h"
#include "QuotedText.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel {

// Objects keep their keys beside their values: keys[i] names elements[i].
struct JsonValue::Node {
    explicit Node(Type type = Type::null) : type(type) {}

    Type type;
    bool boolean = false;
    std::string text; // a number's text as written, or a string's UTF-8
    std::vector<std::string> keys;
    std::vector<Node> elements;
};

namespace {

// Deep enough for any real document; shallow enough that freeing the tree cannot exhaust the stack.
constexpr size_t kMaxDepth = 512;

} // namespace

// Builds the node tree from the reader's events without recursion: open containers wait on a stack.
class JsonValue::ParseHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, ParseHandler> {
public:
    // Receives the finished value when the outermost container closes or when a lone scalar
    // arrives.
    Node root;
    // Lets parse report the nesting depth instead of rapidjson's generic message for a handler
    // that returned false.
    bool tooDeep = false;

    bool Null() { return add(Node{}); }
    bool Bool(bool value)
    {
        Node node(Type::boolean);
        node.boolean = value;
        return add(std::move(node));
    }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool)
    {
        return add(scalar(Type::number, text, length));
    }
    bool String(const char* text, rapidjson::SizeType length, bool) { return add(scalar(Type::string, text, length)); }
    bool StartObject() { return open(Type::object); }
    bool Key(const char* text, rapidjson::SizeType length, bool)
    {
        // The key goes to the innermost open object, and the value that follows lands at the same
        // index in elements.
        m_open.back().keys.emplace_back(text, length);
        return true;
    }
    bool EndObject(rapidjson::SizeType) { return close(); }
    bool StartArray() { return open(Type::array); }
    bool EndArray(rapidjson::SizeType) { return close(); }
    // Numbers arrive only as raw text under kParseNumbersAsStringsFlag.
    bool Default() { return false; }

private:
    static Node scalar(Type type, const char* text, rapidjson::SizeType length)
    {
        Node node(type);
        node.text.assign(text, length);
        return node;
    }

    // With no open container, the node is the whole document; otherwise it becomes the next item
    // of the innermost container.
    bool add(Node&& node)
    {
        if (m_open.empty())
            root = std::move(node);
        else
            m_open.back().elements.push_back(std::move(node));
        return true;
    }

    bool open(Type type)
    {
        // With 512 containers open, the 513th opening bracket is refused, so at most 512 levels
        // nest.
        if (m_open.size() >= kMaxDepth) {
            tooDeep = true;
            return false;
        }
        m_open.emplace_back(type);
        return true;
    }

    bool close()
    {
        // The finished container is moved out and popped, then added to its parent (or made the
        // root) like a scalar.
        Node node = std::move(m_open.back());
        m_open.pop_back();
        return add(std::move(node));
    }

    std::vector<Node> m_open;
};

JsonValue::JsonValue(std::shared_ptr<const Node> document, const Node* node, std::string path)
    : m_document(std::move(document)), m_node(node), m_path(std::move(path))
{
}

JsonValue JsonValue::parse(const QByteArray& utf8)
{
    if (auto compressed = JsonError::compressedData(utf8))
        throw *std::move(compressed);
    // The reader takes NUL for the end of the text; JSON never holds a raw NUL.
    if (std::memchr(utf8.constData(), '\0', size_t(utf8.size())))
        throw JsonError::containsNul();
    // Text editors may put a byte-order mark in front; it is no part of the JSON text. Offsets in messages
    // still count from the file's first byte.
    static constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    const size_t skipped =
        std::string_view(utf8.constData(), size_t(utf8.size())).starts_with(kByteOrderMark) ? kByteOrderMark.size() : 0;
    // Numbers as strings keep their written text for Decimal, encoding validation rejects bad
    // UTF-8, and the iterative parser does not recurse for each nesting level.
    constexpr unsigned kFlags =
        rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
    rapidjson::MemoryStream stream(utf8.constData() + skipped, size_t(utf8.size()) - skipped);
    ParseHandler handler;
    rapidjson::Reader reader;
    const rapidjson::ParseResult result = reader.Parse<kFlags>(stream, handler);
    if (result.IsError()) {
        const QString reason = handler.tooDeep ? QStringLiteral("Values are nested too deeply.")
                                               : QString::fromUtf8(rapidjson::GetParseError_En(result.Code()));
        // The reader counts from the start of the stream, which begins after any mark; adding
        // skipped turns offset 5 into 8 when a byte-order mark was present.
        throw JsonError::invalidText(skipped + result.Offset(), reason);
    }
    // Every JsonValue derived from the result points into this one tree and keeps it alive through
    // the shared pointer.
    auto document = std::make_shared<const Node>(std::move(handler.root));
    const Node* root = document.get();
    return JsonValue(std::move(document), root, {});
}

JsonValue::Type JsonValue::type() const noexcept
{
    return m_node->type;
}

std::optional<JsonValue> JsonValue::member(std::string_view key) const
{
    if (m_node->type != Type::object)
        return std::nullopt;
    // Searched from the back, so duplicate keys resolve to the last one: in {"a":1,"a":2}, "a"
    // yields 2.
    for (size_t i = m_node->keys.size(); i-- > 0;) {
        // The path is the bare key at the top level, and the parent's path plus a dot below it,
        // e.g. "quote", then "quote.price".
        if (m_node->keys[i] == key)
            return JsonValue(m_document, &m_node->elements[i],
                             m_path.empty() ? std::string(key) : m_path + '.' + std::string(key));
    }
    return std::nullopt;
}

size_t JsonValue::elementCount() const noexcept
{
    return m_node->type == Type::array ? m_node->elements.size() : 0;
}

std::optional<JsonValue> JsonValue::element(size_t index) const
{
    if (index >= elementCount())
        return std::nullopt;
    // Example: index 2 under "items" gives "items[2]"; for a top-level array the path is "[2]".
    return JsonValue(m_document, &m_node->elements[index], m_path + '[' + std::to_string(index) + ']');
}

std::optional<int64_t> JsonValue::wholeNumber(std::string_view text) noexcept
{
    int64_t value = 0;
    // Plain integer text is taken here. For "12.0" and "1e3", from_chars stops early; for values
    // past 64 bits it reports an error. Both cases fall through.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc() && end == text.data() + text.size())
        return value;
    // Also "12.0" or "1e3", as long as the value is whole.
    const auto decimal = Decimal::parse(text);
    return decimal ? decimal->toInt64() : std::nullopt;
}

const char* JsonValue::typeName(Type type) noexcept
{
    switch (type) {
    case Type::null:
        return "null";
    case Type::boolean:
        return "a Boolean";
    case Type::number:
        return "a number";
    case Type::string:
        return "a string";
    case Type::array:
        return "an array";
    case Type::object:
        return "an object";
    }
    return "";
}

QString JsonValue::describedPath() const
{
    return m_path.empty() ? QStringLiteral("the top level")
                          : QStringLiteral("\"%1\"").arg(visibleText(QString::fromStdString(m_path)));
}

namespace {

[[noreturn]] void throwWrongType(const JsonValue& value, JsonValue::Type expected)
{
    // Example: Expected a number at "price" but found a string.
    throw JsonError::wrongType(JsonValue::typeName(expected), value.describedPath(), JsonValue::typeName(value.type()));
}

} // namespace

template <> bool JsonValue::as<bool>() const
{
    if (type() != Type::boolean)
        throwWrongType(*this, Type::boolean);
    return m_node->boolean;
}

template <> QString JsonValue::as<QString>() const
{
    if (type() != Type::string)
        throwWrongType(*this, Type::string);
    return QString::fromUtf8(m_node->text.data(), qsizetype(m_node->text.size()));
}

template <> Decimal JsonValue::as<Decimal>() const
{
    if (type() != Type::number)
        throwWrongType(*this, Type::number);
    const std::string_view text = m_node->text;
    const auto value = Decimal::parse(text);
    // Beyond the largest decimal, or a number other than zero nearer zero than the smallest (which would read as
    // zero).
    const std::string_view significand = text.substr(0, text.find_first_of("eE"));
    // In "0.000e9" the significand "0.000" has no nonzero digit, so a zero result is accepted. In
    // "1e-999" the significand "1" has one, so a zero result throws.
    if (!value || (value->isZero() && significand.find_first_of("123456789") != std::string_view::npos))
        throw JsonError::outOfRange(describedPath());
    return *value;
}

template <> int64_t JsonValue::as<int64_t>() const
{
    if (type() != Type::number)
        throwWrongType(*this, Type::number);
    // Both 1.5 (not whole) and 1e19 (past 64 bits) end in notWholeNumber.
    const auto whole = wholeNumber(m_node->text);
    if (!whole)
        throw JsonError::notWholeNumber(describedPath());
    return *whole;
}

template <> JsonObjectReader JsonValue::as<JsonObjectReader>() const
{
    if (type() != Type::object)
        throwWrongType(*this, Type::object);
    // The reader holds a copy of this view, which shares the document, so the reader stays valid
    // after this value is gone.
    return JsonObjectReader(*this);
}

template <> JsonArrayReader JsonValue::as<JsonArrayReader>() const
{
    if (type() != Type::array)
        throwWrongType(*this, Type::array);
    return JsonArrayReader(*this);
}

template <> DateComponents JsonValue::as<DateComponents>() const
{
    // Going through the object reader makes a non-object a wrong-type error and subjects each
    // field to the optional-member rules.
    return JsonDateComponents::read(as<JsonObjectReader>());
}

} // namespace quorvel
