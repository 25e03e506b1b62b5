/*
 * Fills in defaults at construction, and recognises the type inside an exception_ptr by rethrowing
 * it. The static accessors turn any error into a part, a cause or ranges, with neutral answers for
 * other errors.
 */
#include "PartialFetchError.h"

#include "QuoteProviderError.h"

#include <utility>

namespace quorvel {

// A null cause becomes notAvailable and a null part an empty result, so the accessors never hand
// out null. The description reads the substituted cause, which member order initializes first.
PartialFetchError::PartialFetchError(std::exception_ptr cause, std::shared_ptr<const QuoteFetchResult> part,
                                     std::vector<DateRange> wholeRanges)
    : m_cause(cause ? std::move(cause) : std::make_exception_ptr(QuoteProviderError::notAvailable())),
      m_part(part ? std::move(part) : std::make_shared<const QuoteFetchResult>()),
      m_wholeRanges(std::move(wholeRanges)),
      m_description(describeError(m_cause).value_or(QuoteProviderError::genericDescription())),
      m_what(m_description.toStdString())
{
}

const PartialFetchError* PartialFetchError::from(const std::exception_ptr& error)
{
    if (!error)
        return nullptr;
    try {
        std::rethrow_exception(error);
    } catch (const PartialFetchError& partial) {
        // The exception object lives as long as an exception_ptr refers to it.
        return &partial;
    } catch (...) {
        return nullptr;
    }
}

std::shared_ptr<const QuoteFetchResult> PartialFetchError::partOf(const std::exception_ptr& error)
{
    const PartialFetchError* partial = from(error);
    return partial ? partial->part() : nullptr;
}

std::exception_ptr PartialFetchError::causeOf(const std::exception_ptr& error)
{
    const PartialFetchError* partial = from(error);
    // Any other error, null included, passes through unchanged.
    return partial ? partial->cause() : error;
}

std::vector<DateRange> PartialFetchError::wholeRangesOf(const std::exception_ptr& error)
{
    const PartialFetchError* partial = from(error);
    return partial ? partial->wholeRanges() : std::vector<DateRange>{};
}

} // namespace quorvel
