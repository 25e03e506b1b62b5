#include "CurrencyAmount.h"

#include "DecimalNumberFormatter.h"

namespace quorvel {

QString CurrencyAmount::description() const
{
    DecimalNumberFormatter formatter;
    formatter.setCurrencyCode(currency.code);
    formatter.setNumberStyle(NumberFormatter::Style::currencyAccounting);
    formatter.setMinimumFractionDigits(currency.minorUnits);
    formatter.setMaximumFractionDigits(currency.minorUnits);
    formatter.setLenient(true);
    return formatter.stringFromNumber(amount).value_or(amount.toString());
}

} // namespace quorvel
