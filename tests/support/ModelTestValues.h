#pragma once

// The smallest builders the model's and the ledger's tests share: exact decimals, currencies by code and
// days at noon in the tests' time zone.

#include "Calendar.h"
#include "Currency.h"
#include "Decimal.h"

#include <string_view>

#include <QString>

namespace quorvel::test {

inline Decimal dec(std::string_view text)
{
    return *Decimal::parse(text);
}

inline Currency currency(const char* code)
{
    return *Currency::byCode(QString::fromLatin1(code));
}

// Noon of the day in the tests' time zone, so that short-date texts name that day.
inline Date day(int64_t year, int64_t month, int64_t dayOfMonth)
{
    DateComponents components;
    components.year = year;
    components.month = month;
    components.day = dayOfMonth;
    components.hour = 12;
    return *Calendar().date(components);
}

} // namespace quorvel::test
