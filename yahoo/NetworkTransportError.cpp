/*
 * Keeps the network layer's error code next to the description handed to QuoteServiceUnreachable.
 */
#include "NetworkTransportError.h"

#include <utility>

namespace quorvel {

NetworkTransportError::NetworkTransportError(int code, QString description)
    : QuoteServiceUnreachable(std::move(description)), m_code(code)
{
}

} // namespace quorvel
