#include "Currency.h"

#include "CurrencyAlmanac.h"

#include <QtGlobal>

namespace quorvel {

namespace {

const Currency& fixedCurrency(const char* code)
{
    const auto& table = Currency::allCurrenciesByCode();
    const auto found = table.find(QLatin1String(code));
    if (found == table.end())
        qFatal("The ISO 4217 currency list holds no %s", code);
    return found->second;
}

} // namespace

QString Currency::description() const
{
    return code + u'/' + QString::number(number);
}

// Function-local statics give the one-time, thread-safe initialisation: a first use from any thread
// builds the table once while concurrent first uses wait.
const std::unordered_map<QString, Currency>& Currency::allCurrenciesByCode()
{
    static const std::unordered_map<QString, Currency> table = [] {
        CurrencyAlmanac almanac;
        return almanac.allCurrenciesByCode();
    }();
    return table;
}

const std::unordered_map<int64_t, Currency>& Currency::allCurrenciesByNumber()
{
    static const std::unordered_map<int64_t, Currency> table = [] {
        std::unordered_map<int64_t, Currency> byNumber;
        for (const auto& [code, currency] : allCurrenciesByCode()) {
            // The shipped list gives each number one code; should two ever share one, keep the
            // alphabetically first so that the choice does not depend on hashing order.
            const auto [existing, inserted] = byNumber.emplace(currency.number, currency);
            if (!inserted && currency.code < existing->second.code)
                existing->second = currency;
        }
        return byNumber;
    }();
    return table;
}

std::optional<Currency> Currency::byCode(const QString& code)
{
    const auto& table = allCurrenciesByCode();
    const auto found = table.find(code);
    return found == table.end() ? std::nullopt : std::optional<Currency>(found->second);
}

std::optional<Currency> Currency::byNumber(int64_t number)
{
    const auto& table = allCurrenciesByNumber();
    const auto found = table.find(number);
    return found == table.end() ? std::nullopt : std::optional<Currency>(found->second);
}

const Currency& Currency::USD()
{
    static const Currency& usd = fixedCurrency("USD");
    return usd;
}

const Currency& Currency::XXX()
{
    static const Currency& xxx = fixedCurrency("XXX");
    return xxx;
}

} // namespace quorvel
