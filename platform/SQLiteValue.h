#pragma once

#include <concepts>
#include <cstdint>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <QByteArray>
#include <QString>

#include "Date.h"
#include "Decimal.h"

namespace quorvel {

// One positional argument of a statement, bound by its kind: integers as 64-bit integers, decimals
// as 64-bit integers when whole and within range (else as doubles), doubles as REAL, text as UTF-8
// TEXT, bytes as a BLOB, dates as REAL seconds since 1970 and an absent value as NULL.
class SQLiteValue {
public:
    using Storage = std::variant<std::monostate, int64_t, double, Decimal, QString, QByteArray, Date>;

    SQLiteValue() = default; // NULL
    SQLiteValue(std::nullopt_t) {}
    SQLiteValue(std::monostate) {}
    // Signed integers, and unsigned ones narrow enough to fit; an unsigned 64-bit value could wrap.
    template <std::integral T>
    requires(!std::same_as<T, bool> && (std::is_signed_v<T> || sizeof(T) < sizeof(int64_t))) SQLiteValue(T value)
        : m_storage(static_cast<int64_t>(value))
    {
    }
    SQLiteValue(bool) = delete; // say which: 0 or 1, or a flag's text
    SQLiteValue(double value) : m_storage(value) {}
    SQLiteValue(const Decimal& value) : m_storage(value) {}
    SQLiteValue(QString value) : m_storage(std::move(value)) {}
    SQLiteValue(const char* utf8) : m_storage(QString::fromUtf8(utf8)) {}
    SQLiteValue(QByteArray bytes) : m_storage(std::move(bytes)) {}
    SQLiteValue(Date date) : m_storage(date) {}
    template <typename T> SQLiteValue(const std::optional<T>& value) : SQLiteValue()
    {
        if (value)
            *this = SQLiteValue(*value);
    }

    const Storage& storage() const noexcept { return m_storage; }
    bool isNull() const noexcept { return std::holds_alternative<std::monostate>(m_storage); }

private:
    Storage m_storage;
};

} // namespace quorvel
