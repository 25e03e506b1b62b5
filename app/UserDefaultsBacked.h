#pragma once

#include "UserDefaults.h"

#include <QMetaType>
#include <QString>
#include <QVariant>

namespace quorvel {

// One application setting stored under a fixed key. Reading gives the stored value when it is of the
// setting's type and the default otherwise; writing stores the value under the key.
template <typename T> struct UserDefaultsBacked {
    QString key;
    T defaultValue;
    UserDefaults* storage = nullptr;

    T value() const;
    void setValue(const T& newValue) const { storage->set(QVariant::fromValue(newValue), key); }
};

template <> inline bool UserDefaultsBacked<bool>::value() const
{
    const QVariant stored = storage->object(key);
    if (stored.typeId() == QMetaType::Bool)
        return stored.toBool();
    // A settings file hands Booleans back as the texts it wrote them as.
    if (stored.typeId() == QMetaType::QString) {
        const QString text = stored.toString();
        if (text == QLatin1String("true"))
            return true;
        if (text == QLatin1String("false"))
            return false;
    }
    return defaultValue;
}

template <> inline QString UserDefaultsBacked<QString>::value() const
{
    const QVariant stored = storage->object(key);
    return stored.typeId() == QMetaType::QString ? stored.toString() : defaultValue;
}

} // namespace quorvel
