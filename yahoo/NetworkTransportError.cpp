#include "NetworkTransportError.h"

#include <utility>

namespace quorvel {

NetworkTransportError::NetworkTransportError(int code, QString description)
    : m_code(code), m_description(std::move(description)), m_what(m_description.toStdString())
{
}

} // namespace quorvel
