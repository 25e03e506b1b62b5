/*
 * Starts with the UTC instant text, then appends either the split ratio exactly as stored (4/2
 * prints as 4:2, not 2:1) or the dividend amount with its price adjustment's name.
 */
#include "EquityEvent.h"

#include "InstantText.h"

namespace quorvel {

QString EquityEvent::description() const
{
    QString text = instantText(date);
    if (const auto* split = std::get_if<Split>(&kind)) {
        text += QStringLiteral(": split ") + QString::number(split->ratio.numerator) + QLatin1Char(':') +
                QString::number(split->ratio.denominator);
    } else if (const auto* dividend = std::get_if<Dividend>(&kind)) {
        text += QStringLiteral(": dividend of ") + dividend->amount.toString() + QStringLiteral(" (") +
                QuoteQuery::name(priceAdjustment) + QLatin1Char(')');
    }
    return text;
}

} // namespace quorvel
