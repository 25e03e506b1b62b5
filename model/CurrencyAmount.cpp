/*
 * Formats with fraction digits pinned to the currency's minor units, falling back to the decimal's
 * plain text when formatting fails.
 */
#include "CurrencyAmount.h"

#include "DecimalNumberFormatter.h"

namespace quorvel {

QString CurrencyAmount::description() const
{
    const auto formatter =
        DecimalNumberFormatter::currencyAccounting(currency.code, currency.minorUnits, currency.minorUnits);
    return formatter.stringFromNumber(amount).value_or(amount.toString());
}

} // namespace quorvel
