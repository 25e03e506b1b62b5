/*
 * Fetches an array element for the typed readers; an index past the end throws a JsonError naming
 * the array's path and the index.
 */
#include "JsonArrayReader.h"

#include "JsonError.h"

namespace quorvel {

JsonValue JsonArrayReader::element(size_t index) const
{
    auto element = m_array.element(index);
    if (!element)
        throw JsonError(QStringLiteral("The array at %1 has no element %2.").arg(m_array.describedPath()).arg(index));
    return std::move(*element);
}

} // namespace quorvel
