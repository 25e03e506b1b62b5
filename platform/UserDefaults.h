#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QString>
#include <QVariant>

#include "JsonObjectReader.h"
#include "JsonWriter.h"

class QSettings;

namespace quorvel {

// Application settings by key, over QSettings. standard() is the application's own store (the
// organisation and application names of the QCoreApplication; under QStandardPaths' test mode Qt keeps
// it apart from the user's real settings); a store made from a file path is an isolated one, for tests.
// Safe to use from any thread.
class UserDefaults {
public:
    // An isolated store in the given INI file.
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults();
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    // The application's settings. Make it only once the QCoreApplication has its names.
    static UserDefaults& standard();

    // The stored value; an invalid QVariant when the key is absent.
    QVariant object(const QString& key) const;
    // False when absent or not a Boolean-like value.
    bool boolForKey(const QString& key) const;
    // Nothing when absent.
    std::optional<QString> stringForKey(const QString& key) const;

    void set(const QVariant& value, const QString& key);
    void removeObject(const QString& key);

    // A record stored as one JSON text. T has `void encode(JsonWriter&) const` and
    // `static T decode(const JsonObjectReader&)`.
    // Reading: nothing when the key holds no text; a text that does not decode throws the decoder's
    // error (JsonError, or whatever T::decode throws).
    template <typename T> std::optional<T> jsonDecodedValue(const QString& key) const
    {
        const auto text = jsonText(key);
        if (!text)
            return std::nullopt;
        return T::decode(JsonObjectReader::parse(text->toUtf8()));
    }
    // Writing: encodes the value and stores the UTF-8 text under the key; an encoding failure is thrown
    // and nothing is written.
    template <typename T> void setJSONEncodedValue(const T& value, const QString& key)
    {
        JsonWriter writer;
        value.encode(writer);
        set(QString::fromUtf8(writer.data()), key);
    }

private:
    UserDefaults();

    // The text under the key; nothing when absent or not a text.
    std::optional<QString> jsonText(const QString& key) const;

    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace quorvel
