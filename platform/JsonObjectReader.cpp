/*
 * Implements the object reader's non-template lookups. contains treats a null member as absent.
 * requiredMember reports a missing key against the object's path and a null value against the
 * member's own path.
 */
#include "JsonObjectReader.h"

#include "JsonError.h"

namespace quorvel {

JsonObjectReader JsonObjectReader::parse(const QByteArray& utf8)
{
    return JsonValue::parse(utf8).as<JsonObjectReader>();
}

bool JsonObjectReader::contains(std::string_view key) const
{
    const auto member = m_object.member(key);
    return member && !member->isNull();
}

JsonValue JsonObjectReader::requiredMember(std::string_view key) const
{
    auto member = m_object.member(key);
    if (!member)
        throw JsonError::missingKey(key, m_object.describedPath());
    if (member->isNull())
        throw JsonError::nullValue(member->describedPath());
    return std::move(*member);
}

} // namespace quorvel
