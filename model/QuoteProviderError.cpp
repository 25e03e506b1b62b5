/*
 * Builds provider errors from a variant of seven cases, and turns each case into user-facing text.
 * Every factory wraps one case and passes it to the constructor. The constructor also renders the
 * UTF-8 text that what() returns. errorDescription() chooses the text by visiting the case.
 * localizedDescription() falls back to the generic sentence when there is no text.
 */
#include "QuoteProviderError.h"

#include "Overloaded.h"
#include "QuotedText.h"

#include <utility>

namespace quorvel {

// localizedDescription() reads m_case, so m_case must be declared before m_what; with the order
// reversed, the text would be built from an unconstructed variant.
QuoteProviderError::QuoteProviderError(Case errorCase)
    : m_case(std::move(errorCase)), m_what(localizedDescription().toStdString())
{
}

QuoteProviderError QuoteProviderError::dataInconsistency(std::optional<QString> description)
{
    return QuoteProviderError(DataInconsistency{std::move(description)});
}

QuoteProviderError QuoteProviderError::currencyMismatch(const QString& expected, const QString& received)
{
    return QuoteProviderError(CurrencyMismatch{expected, received});
}

QuoteProviderError QuoteProviderError::unsupportedCurrency(const QString& code)
{
    return QuoteProviderError(UnsupportedCurrency{code});
}

QuoteProviderError QuoteProviderError::unrecognizedTimeZone(const QString& name)
{
    return QuoteProviderError(UnrecognizedTimeZone{name});
}

QuoteProviderError QuoteProviderError::unsupportedPriceAdjustment(QuoteQuery::PriceAdjustment from,
                                                                  QuoteQuery::PriceAdjustment to)
{
    return QuoteProviderError(UnsupportedPriceAdjustment{from, to});
}

QuoteProviderError QuoteProviderError::notAvailable()
{
    return QuoteProviderError(NotAvailable{});
}

QuoteProviderError QuoteProviderError::queryNotSatisfied()
{
    return QuoteProviderError(QueryNotSatisfied{});
}

std::optional<QString> QuoteProviderError::errorDescription() const
{
    // Each of the seven cases has its own lambda, and only a data inconsistency can yield nothing:
    // it hands back its optional description as is.
    return std::visit(
        Overloaded{
            [](const DataInconsistency& e) -> std::optional<QString> { return e.description; },
            [](const CurrencyMismatch& e) -> std::optional<QString> {
                // Both codes pass through visibleText() before being joined into the sentence.
                return QStringLiteral("Currency mismatch; expected ") + visibleText(e.expected) +
                       QStringLiteral(" but received ") + visibleText(e.received) + QLatin1Char('.');
            },
            [](const UnsupportedCurrency& e) -> std::optional<QString> {
                return QStringLiteral("Currency code \"") + visibleText(e.code) +
                       QStringLiteral("\" is not recognized.");
            },
            [](const UnrecognizedTimeZone& e) -> std::optional<QString> {
                return quotedText(e.name) + QStringLiteral(" is an unrecognized time zone name.");
            },
            [](const UnsupportedPriceAdjustment& e) -> std::optional<QString> {
                // The adjustments are named by their case names; adjustedForSplits to
                // marketNominal reads "Can’t transform from adjustedForSplits to marketNominal.".
                return QStringLiteral("Can\u2019t transform from ") + QuoteQuery::name(e.from) +
                       QStringLiteral(" to ") + QuoteQuery::name(e.to) + QLatin1Char('.');
            },
            [](const NotAvailable&) -> std::optional<QString> { return QStringLiteral("Not available."); },
            [](const QueryNotSatisfied&) -> std::optional<QString> {
                return QStringLiteral("Fetch result does not satisfy the query.");
            },
        },
        m_case);
}

QString QuoteProviderError::localizedDescription() const
{
    // This reaches the generic text only for a DataInconsistency made without a description, for
    // example dataInconsistency() with its default argument.
    return errorDescription().value_or(genericDescription());
}

QString QuoteProviderError::genericDescription()
{
    return QStringLiteral("The operation couldn\u2019t be completed.");
}

} // namespace quorvel
