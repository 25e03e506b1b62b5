/*
 * Carries the network's own text for a request the quote service never answered, and gives a fixed
 * sentence for views to show. descriptionOf() unwraps a partial-fetch error to its cause and
 * recovers that text only when the cause is this type.
 */
#include "QuoteServiceUnreachable.h"

#include "PartialFetchError.h"

#include <utility>

namespace quorvel {

QuoteServiceUnreachable::QuoteServiceUnreachable(QString description)
    : m_description(std::move(description)), m_what(m_description.toStdString())
{
}

QString QuoteServiceUnreachable::statement()
{
    return QStringLiteral("The quote service cannot be reached.");
}

std::optional<QString> QuoteServiceUnreachable::descriptionOf(const std::exception_ptr& error)
{
    // The cause comes from PartialFetchError::causeOf(); a null cause means there is nothing to
    // describe.
    const std::exception_ptr cause = PartialFetchError::causeOf(error);
    if (!cause)
        return std::nullopt;
    try {
        // Rethrowing is how the exception's dynamic type is tested; any other exception type falls
        // into the catch-all and yields nothing.
        std::rethrow_exception(cause);
    } catch (const QuoteServiceUnreachable& unreachable) {
        return unreachable.description();
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace quorvel
