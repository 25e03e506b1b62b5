#pragma once

#include <optional>
#include <vector>

#include <QChar>
#include <QString>

namespace quorvel {

class JsonValue;
class JsonWriter;

// The separator of a delimited-text file that a run writes or remembers. Stored by its raw value,
// "comma" or "tab". (An import also reads semicolon files; it remembers them as comma.)
enum class ImportExportFieldDelimiter { comma, tab };

// The kinds of file the open and save panels allow.
enum class ImportExportContentType { commaSeparatedText, tabSeparatedText, plainText };

// "comma" or "tab".
QString fieldDelimiterRawValue(ImportExportFieldDelimiter delimiter);
// Nothing for any other text.
std::optional<ImportExportFieldDelimiter> fieldDelimiterFromRawValue(const QString& rawValue);
// ',' or '\t'.
QChar fieldDelimiterCharacter(ImportExportFieldDelimiter delimiter);
// The allowed content types, the delimiter's own first: comma gives comma-, tab-separated and plain
// text; tab gives tab-, comma-separated and plain text.
std::vector<ImportExportContentType> fieldDelimiterContentTypes(ImportExportFieldDelimiter delimiter);

// The stored form: the raw value as a JSON string. Decoding throws JsonError for a value that is not
// a string or holds another text.
void encodeFieldDelimiter(JsonWriter& writer, ImportExportFieldDelimiter delimiter);
ImportExportFieldDelimiter decodeFieldDelimiter(const JsonValue& value);

// "text/csv", "text/tab-separated-values" or "text/plain", for file dialogs' filters.
QString contentTypeMimeType(ImportExportContentType type);

} // namespace quorvel
