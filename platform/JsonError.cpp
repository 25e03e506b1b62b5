#include "JsonError.h"

#include <utility>

namespace quorvel {

JsonError::JsonError(QString message) : m_message(std::move(message)), m_what(m_message.toStdString()) {}

JsonError JsonError::containsNul()
{
    return JsonError(QStringLiteral("The data is not valid JSON: it contains a NUL character."));
}

std::optional<JsonError> JsonError::compressedData(QByteArrayView bytes)
{
    // Each signature's first byte is one that no JSON text begins with (a value, white space or a byte-order
    // mark). zlib's second byte is one of those its first byte takes with the usual levels.
    static const std::pair<QByteArrayView, const char*> signatures[] = {
        {"\x1f\x8b", "gzip-compressed"}, {"\x78\x01", "zlib-compressed"},  {"\x78\x5e", "zlib-compressed"},
        {"\x78\x9c", "zlib-compressed"}, {"\x78\xda", "zlib-compressed"},  {"PK\x03\x04", "a zip archive"},
        {"BZh", "bzip2-compressed"},     {"\xfd\x37zXZ", "xz-compressed"}, {"\x28\xb5\x2f\xfd", "zstd-compressed"},
    };
    for (const auto& [signature, kind] : signatures)
        if (bytes.startsWith(signature))
            return JsonError(QStringLiteral("The data is %1, not JSON text: Quorvel does not read compressed data.")
                                 .arg(QLatin1String(kind)));
    return std::nullopt;
}

JsonError JsonError::invalidText(size_t offset, const QString& reason)
{
    return JsonError(QStringLiteral("The data is not valid JSON at offset %1: %2").arg(offset).arg(reason));
}

JsonError JsonError::missingKey(std::string_view key, const QString& path)
{
    return JsonError(QStringLiteral("The required key \"%1\" is missing at %2.")
                         .arg(QString::fromUtf8(key.data(), qsizetype(key.size())), path));
}

JsonError JsonError::nullValue(const QString& path)
{
    return JsonError(QStringLiteral("The required value at %1 is null.").arg(path));
}

JsonError JsonError::wrongType(const char* expected, const QString& path, const char* found)
{
    return JsonError(
        QStringLiteral("Expected %1 at %2 but found %3.").arg(QLatin1String(expected), path, QLatin1String(found)));
}

JsonError JsonError::outOfRange(const QString& path)
{
    return JsonError(QStringLiteral("The number at %1 is out of range.").arg(path));
}

JsonError JsonError::notWholeNumber(const QString& path)
{
    return JsonError(QStringLiteral("The number at %1 is not a whole number within the 64-bit range.").arg(path));
}

} // namespace quorvel
