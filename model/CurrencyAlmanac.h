#pragma once

#include "Currency.h"

#include <cstdint>
#include <optional>
#include <unordered_map>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace quorvel {

// Reads the ISO 4217 list (root ISO_4217, then CcyTbl, then one CcyNtry per country and currency) into
// currencies by code. Lives only while the currency tables are built; not for use from two threads.
class CurrencyAlmanac {
public:
    // The fields of the entry being read; only code, number and minor units make a Currency.
    struct Profile {
        std::optional<QString> countryName;
        std::optional<QString> currencyName;
        std::optional<QString> code;
        std::optional<int64_t> number;
        std::optional<int64_t> minorUnits;
    };

    static constexpr const char* xmlFilename = "iso-4217-list-one.xml";

    // The shipped list, read on the first call and kept. A list that cannot be read is fatal.
    const std::unordered_map<QString, Currency>& allCurrenciesByCode();

    // Parses the given list into currenciesByCode and returns it. Malformed XML ends the parse early;
    // the entries completed before stay.
    const std::unordered_map<QString, Currency>& parse(const QByteArray& xml);

    // The callbacks of the event-driven parse. didStartElement returns false when the parse must stop.
    bool didStartElement(QStringView name);
    void foundCharacters(QStringView text);
    void didEndElement(QStringView name);

    // "N.A." is 0, empty text nothing, otherwise a decimal integer (sign, digits) or nothing.
    static std::optional<int64_t> parseMinorUnits(QStringView text);

private:
    std::unordered_map<QString, Currency> loadCurrencies();

    QStringList m_tagStack;
    Profile m_profile;
    std::unordered_map<QString, Currency> m_currenciesByCode;
    std::optional<std::unordered_map<QString, Currency>> m_allCurrenciesByCode;
};

} // namespace quorvel
