/*
 * Words the JSON failures. Each factory formats one message from its parts. The constructor keeps
 * the message as a QString and also as a std::string, so what() can return a stable char pointer
 * without converting on each call.
 */
#include "JsonError.h"

#include "CompressedData.h"

#include <utility>

namespace quorvel {

// m_message is declared before m_what, so it is initialized first and can be converted here after
// the argument has been moved into it.
JsonError::JsonError(QString message) : m_message(std::move(message)), m_what(m_message.toStdString()) {}

JsonError JsonError::containsNul()
{
    return JsonError(QStringLiteral("The data is not valid JSON: it contains a NUL character."));
}

std::optional<JsonError> JsonError::compressedData(QByteArrayView bytes)
{
    // When compressedDataKind yields nothing, the bytes are not recognized as compressed and the
    // caller goes on parsing.
    if (const auto kind = compressedDataKind(bytes))
        return JsonError(
            QStringLiteral("The data is %1, not JSON text: Quorvel does not read compressed data.").arg(*kind));
    return std::nullopt;
}

JsonError JsonError::invalidText(size_t offset, const QString& reason)
{
    return JsonError(QStringLiteral("The data is not valid JSON at offset %1: %2").arg(offset).arg(reason));
}

JsonError JsonError::missingKey(std::string_view key, const QString& path)
{
    // The key is a view that need not end with NUL, so its length is passed along with its data.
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
