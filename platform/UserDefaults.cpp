/*
 * Wraps one QSettings behind a mutex. Every typed reader goes through object(), so each read and
 * each write takes the lock exactly once.
 */
#include "UserDefaults.h"

#include <QSettings>

namespace quorvel {

// Without a path, QSettings uses the application's organisation and application names in its
// native format.
UserDefaults::UserDefaults() : m_settings(std::make_unique<QSettings>()) {}

UserDefaults::UserDefaults(const QString& filePath)
    : m_settings(std::make_unique<QSettings>(filePath, QSettings::IniFormat))
{
}

UserDefaults::~UserDefaults() = default;

UserDefaults& UserDefaults::standard()
{
    // A function-local static, built on first use and shared by every later call.
    static UserDefaults defaults;
    return defaults;
}

QVariant UserDefaults::object(const QString& key) const
{
    std::lock_guard lock(m_mutex);
    return m_settings->value(key);
}

bool UserDefaults::boolForKey(const QString& key) const
{
    const QVariant value = object(key);
    return value.isValid() && value.toBool();
}

std::optional<QString> UserDefaults::stringForKey(const QString& key) const
{
    const QVariant value = object(key);
    if (!value.isValid())
        return std::nullopt;
    return value.toString();
}

std::optional<QString> UserDefaults::jsonText(const QString& key) const
{
    const QVariant value = object(key);
    // Only stored strings or byte arrays count as text, so a number or list stored under the key
    // reads as nothing.
    if (!value.isValid() || (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::QByteArray))
        return std::nullopt;
    return value.toString();
}

void UserDefaults::set(const QVariant& value, const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_settings->setValue(key, value);
}

void UserDefaults::removeObject(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_settings->remove(key);
}

} // namespace quorvel
