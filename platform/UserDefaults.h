#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include <QString>
#include <QVariant>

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

private:
    UserDefaults();

    mutable std::mutex m_mutex;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace quorvel
