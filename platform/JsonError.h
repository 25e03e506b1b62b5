#pragma once

#include "DescribedError.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include <QByteArrayView>
#include <QString>

namespace quorvel {

// A JSON text that does not parse, or does not hold what the reader requires (the message names the
// key path, e.g. "watchlistSymbols[1].identifier"), or a value that cannot be written as JSON.
class JsonError : public std::exception, public DescribedError {
public:
    explicit JsonError(QString message);

    // The failures every JSON reader of the application reports, worded alike. `path` is a described path
    // ("the top level" or the quoted key path).
    static JsonError containsNul();
    // When the bytes are compressed data (compressedDataKind), the error that says so; nothing otherwise. No
    // reader of the application inflates such data: it would hold a NUL, and saying so would not say what the
    // data is.
    static std::optional<JsonError> compressedData(QByteArrayView bytes);
    static JsonError invalidText(size_t offset, const QString& reason);
    static JsonError missingKey(std::string_view key, const QString& path);
    static JsonError nullValue(const QString& path);
    static JsonError wrongType(const char* expected, const QString& path, const char* found);
    static JsonError outOfRange(const QString& path);
    static JsonError notWholeNumber(const QString& path);

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_what.c_str(); }
    QString wholeDescription() const override { return m_message; }

private:
    QString m_message;
    std::string m_what;
};

} // namespace quorvel
