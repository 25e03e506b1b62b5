#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

#include <QHashFunctions> // std::hash<QString>
#include <QString>

namespace quorvel {

// An ISO 4217 currency. Equality compares number then code; minorUnits takes no part.
struct Currency {
    QString code;           // "USD"
    int64_t number = 0;     // 840 (the list's "008" is 8)
    int64_t minorUnits = 0; // decimal places of the minor unit; 0 where the list says "N.A."

    QString description() const; // "USD/840"

    friend bool operator==(const Currency& a, const Currency& b) { return a.number == b.number && a.code == b.code; }

    // Process-wide tables from the shipped ISO 4217 list, built once on first use, read-only afterwards
    // and safe to read from any thread.
    static const std::unordered_map<QString, Currency>& allCurrenciesByCode();
    static const std::unordered_map<int64_t, Currency>& allCurrenciesByNumber();
    static std::optional<Currency> byCode(const QString& code);
    static std::optional<Currency> byNumber(int64_t number);
    static const Currency& USD();
    static const Currency& XXX();
};

} // namespace quorvel

template <> struct std::hash<quorvel::Currency> {
    size_t operator()(const quorvel::Currency& c) const noexcept { return std::hash<int64_t>()(c.number); }
};
