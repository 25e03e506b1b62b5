/*
 * Converts the two field delimiters to their stored raw text, separator character, allowed file
 * kinds and MIME type, and reads the raw text back, also from JSON. The writers send every value
 * other than tab to the comma form. Reading accepts only the two exact raw texts.
 */
#include "ImportExportFieldDelimiter.h"

#include "JsonError.h"
#include "JsonValue.h"
#include "JsonWriter.h"

namespace quorvel {

QString fieldDelimiterRawValue(ImportExportFieldDelimiter delimiter)
{
    return delimiter == ImportExportFieldDelimiter::tab ? QStringLiteral("tab") : QStringLiteral("comma");
}

std::optional<ImportExportFieldDelimiter> fieldDelimiterFromRawValue(const QString& rawValue)
{
    if (rawValue == QLatin1String("comma"))
        return ImportExportFieldDelimiter::comma;
    if (rawValue == QLatin1String("tab"))
        return ImportExportFieldDelimiter::tab;
    return std::nullopt;
}

QChar fieldDelimiterCharacter(ImportExportFieldDelimiter delimiter)
{
    // Any value other than tab, comma included, gives ','.
    return delimiter == ImportExportFieldDelimiter::tab ? QChar(u'\t') : QChar(u',');
}

std::vector<ImportExportContentType> fieldDelimiterContentTypes(ImportExportFieldDelimiter delimiter)
{
    using Type = ImportExportContentType;
    if (delimiter == ImportExportFieldDelimiter::tab)
        return {Type::tabSeparatedText, Type::commaSeparatedText, Type::plainText};
    return {Type::commaSeparatedText, Type::tabSeparatedText, Type::plainText};
}

void encodeFieldDelimiter(JsonWriter& writer, ImportExportFieldDelimiter delimiter)
{
    writer.value(fieldDelimiterRawValue(delimiter));
}

ImportExportFieldDelimiter decodeFieldDelimiter(const JsonValue& value)
{
    const QString text = value.as<QString>();
    // The comparison is exact and case-sensitive, so "Tab" or "TAB" find no delimiter and end in
    // the JsonError below, which names the text and the value's path.
    if (const auto delimiter = fieldDelimiterFromRawValue(text))
        return *delimiter;
    throw JsonError(QStringLiteral("Cannot initialize ImportExportFieldDelimiter from invalid String value %1 at %2.")
                        .arg(text, value.describedPath()));
}

QString contentTypeMimeType(ImportExportContentType type)
{
    // plainText breaks out to the shared fallback after the switch, and that fallback also covers
    // any value outside the three enumerators.
    switch (type) {
    case ImportExportContentType::commaSeparatedText:
        return QStringLiteral("text/csv");
    case ImportExportContentType::tabSeparatedText:
        return QStringLiteral("text/tab-separated-values");
    case ImportExportContentType::plainText:
        break;
    }
    return QStringLiteral("text/plain");
}

} // namespace quorvel
