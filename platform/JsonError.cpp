#include "JsonError.h"

#include <utility>

namespace quorvel {

JsonError::JsonError(QString message) : m_message(std::move(message)), m_what(m_message.toStdString()) {}

} // namespace quorvel
