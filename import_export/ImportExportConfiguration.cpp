/*
 * Writes and reads the three members that every configuration shares, as keys of one JSON object.
 * Each concrete configuration calls these helpers next to its own members.
 */
#include "ImportExportConfiguration.h"

#include "JsonArrayReader.h"
#include "JsonObjectReader.h"
#include "JsonWriter.h"

namespace quorvel {

void ImportExportConfiguration::encodeSharedMembers(JsonWriter& writer) const
{
    writer.key("fieldDelimiter");
    encodeFieldDelimiter(writer, fieldDelimiter);
    writer.member("includesHeaderRow", includesHeaderRow);
    writer.key("fieldOrder");
    writer.startArray();
    for (const QString& name : fieldOrder)
        writer.value(name);
    writer.endArray();
}

void ImportExportConfiguration::decodeSharedMembers(const JsonObjectReader& object)
{
    const auto delimiter = object.value().member("fieldDelimiter");
    if (!delimiter || delimiter->isNull())
        object.required<QString>("fieldDelimiter"); // throws the reader's own missing-key error
    fieldDelimiter = decodeFieldDelimiter(*delimiter);
    includesHeaderRow = object.required<bool>("includesHeaderRow");
    // The order is read exactly as stored and is not checked against any schema here; the
    // controller's constructor later drops the names it does not know.
    const auto names = object.required<JsonArrayReader>("fieldOrder").elements<QString>();
    fieldOrder = QStringList(names.begin(), names.end());
}

} // namespace quorvel
