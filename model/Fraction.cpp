#include "Fraction.h"

#include "Decimal.h"

namespace quorvel {

// Quotients keep 38 significant digits, so 1/3 and 2/6 round alike. A zero denominator gives a NaN
// quotient, and NaN compares equal to NaN: such fractions equal one another (no caller relies on it).
bool operator==(const Fraction& a, const Fraction& b)
{
    return Decimal(a.numerator) / Decimal(a.denominator) == Decimal(b.numerator) / Decimal(b.denominator);
}

QString Fraction::description() const
{
    return QString::number(numerator) + u'/' + QString::number(denominator);
}

} // namespace quorvel
