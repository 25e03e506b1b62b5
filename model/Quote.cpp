/*
 * Formats a price bar as one line of text, and compares bars by their two dates and five values
 * only. The isPartial and isCached flags are left out of the comparison.
 */
#include "Quote.h"

#include "InstantText.h"

namespace quorvel {

namespace {

// Separate overloads serve the optional prices and the optional volume, and each prints a question
// mark when the value is absent.
QString valueText(const std::optional<Decimal>& value)
{
    return value ? value->toString() : QStringLiteral("?");
}

QString valueText(const std::optional<int64_t>& value)
{
    return value ? QString::number(*value) : QStringLiteral("?");
}

} // namespace

QString Quote::description() const
{
    return instantText(fromDate) + QStringLiteral(" - ") + instantText(toDate) + QStringLiteral(": open ") +
           valueText(open) + QStringLiteral("; close ") + valueText(close) + QStringLiteral("; low ") + valueText(low) +
           QStringLiteral("; high ") + valueText(high) + QStringLiteral("; volume ") + valueText(volume);
}

bool operator==(const Quote& a, const Quote& b)
{
    return a.fromDate == b.fromDate && a.toDate == b.toDate && a.open == b.open && a.close == b.close &&
           a.low == b.low && a.high == b.high && a.volume == b.volume;
}

} // namespace quorvel
