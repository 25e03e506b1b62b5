#pragma once

#include "Currency.h"
#include "Decimal.h"

#include <QString>

namespace quorvel {

// A decimal amount in a currency, unrounded.
struct CurrencyAmount {
    Currency currency;
    Decimal amount;

    // The amount in the user's locale, accounting style, with exactly the currency's minor units
    // ("$1,234.50", "($12.00)" in en_US).
    QString description() const;

    friend bool operator==(const CurrencyAmount& a, const CurrencyAmount& b)
    {
        return a.currency == b.currency && a.amount == b.amount;
    }
};

} // namespace quorvel
